#include "app/ServerAddress.h"

#include "data/ServerCatalogue.h"

#include <QStringList>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// The keywords libpq 15 takes (PQconndefaults): a misspelt one is told of
// here, where libpq would leave the user with the server's refusal.
const QStringList Keywords =
    u"service user password passfile channel_binding connect_timeout dbname host hostaddr port client_encoding "
    u"options application_name fallback_application_name keepalives keepalives_idle keepalives_interval "
    u"keepalives_count tcp_user_timeout sslmode sslcompression sslcert sslkey sslpassword sslrootcert sslcrl "
    u"sslcrldir sslsni requirepeer ssl_min_protocol_version ssl_max_protocol_version gssencmode krbsrvname gsslib "
    u"replication target_session_attrs"_s.split(u' ');

// C's isspace in the C locale, as libpq tests each byte.
bool blank(QChar c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

ServerAddress wrong(const QString &why)
{
    return {{}, why};
}

} // namespace

ServerAddress ReadServerAddress(const QString &text)
{
    if (ServerCatalogue::IsAddress(text))
        return {text, {}};
    // libpq takes a text with "=" for a connection string, any other for a database's name.
    if (!text.contains(u'='))
        return wrong(u"нужен адрес вида postgresql://пользователь@сервер/база или строка подключения вида "
                     u"host=сервер dbname=база"_s);
    // keyword = value, separated by blanks; a value in single quotes may hold
    // blanks, and a backslash takes the next character as it is.
    QStringList query;
    qsizetype at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && blank(text[at]))
            ++at;
    };
    for (;;) {
        skipBlanks();
        if (at == text.size())
            break;
        const qsizetype start = at;
        while (at < text.size() && text[at] != u'=' && !blank(text[at]))
            ++at;
        const QString keyword = text.mid(start, at - start);
        skipBlanks();
        if (at == text.size() || text[at] != u'=')
            return wrong(u"после «"_s + keyword + u"» нужен знак «=»"_s);
        ++at;
        skipBlanks();
        const bool quoted = at < text.size() && text[at] == u'\'';
        if (quoted)
            ++at;
        QString value;
        for (;;) {
            if (at == text.size()) {
                if (quoted)
                    return wrong(u"кавычка в значении «"_s + keyword + u"» не закрыта"_s);
                break;
            }
            const QChar c = text[at++];
            if (c == u'\\') {
                if (at < text.size())
                    value += text[at++];
                continue;
            }
            if (quoted ? c == u'\'' : blank(c))
                break;
            value += c;
        }
        if (!Keywords.contains(keyword))
            return wrong(u"неизвестный параметр подключения «"_s + keyword + u'»');
        query.append(keyword + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    // Every keyword has its place in a URL's query, where libpq reads it as in the string.
    return {u"postgresql://?"_s + query.join(u'&'), {}};
}
