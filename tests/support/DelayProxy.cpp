/*
 * Relays PostgreSQL connections between loopback TCP and a Unix socket, delaying the bytes and
 * reading along in the protocol. One thread runs serve(), which alone owns the links; each Link
 * has two Ways, and what is read from one end is queued, with a due time, on the Way to the other.
 * readStart() finds where a connection's start is over, from which point trips are counted, and
 * readStatements() collects statements and their values; neither changes the bytes passed on.
 * Other threads meet serve() through atomics and through m_sent, which m_sentMutex guards.
 */
#include "tests/support/DelayProxy.h"

#include <QStringList>
#include <QUrl>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

struct Piece {
    Clock::time_point due;
    QByteArray bytes;
    qsizetype sent = 0;
};

// Data on its way to one end of a connection.
struct Way {
    // The socket these pieces are written to; reading that same socket feeds the opposite Way.
    int to = -1;
    std::deque<Piece> pieces;
    size_t held = 0;
    bool ended = false; // the other end closed: nothing more comes
};

struct Link {
    Way toServer, toClient;
    bool started = false;       // the server's first "ready" seen
    bool serverSpoke = true;    // since the client last spoke
    QByteArray header;          // of the server's message being read, until started
    qint64 skip = 0;            // bytes of its body still to pass
    QByteArray fromClient;      // the client's messages not yet whole
    bool clientStarted = false; // its first message, which has no type, passed
    QByteArray parsed;          // the statement its last Parse named
};

void nonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The server's messages up to its first ReadyForQuery ('Z'): the connection's start.
void readStart(Link &link, const QByteArray &bytes)
{
    for (qsizetype i = 0; i < bytes.size() && !link.started;) {
        if (link.skip > 0) {
            const qint64 step = std::min<qint64>(link.skip, bytes.size() - i);
            link.skip -= step;
            i += step;
            continue;
        }
        // A message is a type byte and a 4-byte length that counts itself but not the type, so the
        // body is the length less 4: R 0 0 0 8 leaves 4 bytes to skip. Header and skip are kept in
        // the link because a read may end anywhere in a message.
        link.header += bytes[i++];
        if (link.header.size() < 5)
            continue;
        const auto *h = reinterpret_cast<const unsigned char *>(link.header.constData());
        link.skip = qint64((quint32(h[1]) << 24) | (quint32(h[2]) << 16) | (quint32(h[3]) << 8) | h[4]) - 4;
        link.started = h[0] == 'Z';
        link.header.clear();
    }
}

quint32 bigEndian(const char *at)
{
    const auto *b = reinterpret_cast<const unsigned char *>(at);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | b[3];
}

// The client's Parse and Bind messages: a statement and its values, as
// libpq sends them for every statement run with parameters.
void readStatements(Link &link, const QByteArray &bytes, std::vector<DelayProxy::Sent> &sent, int trip)
{
    QByteArray &held = link.fromClient;
    held += bytes;
    qsizetype at = 0;
    for (;;) {
        // The client's first message is only a length and a body. A later one takes 1 + size
        // bytes, so a Sync, whose length is 4, takes 5.
        const qsizetype typed = link.clientStarted ? 1 : 0;
        if (held.size() - at < typed + 4)
            break;
        const qsizetype size = qsizetype(bigEndian(held.constData() + at + typed));
        if (held.size() - at < typed + size)
            break;
        const char type = typed ? held[at] : 0;
        const char *body = held.constData() + at + typed + 4;
        const char *end = held.constData() + at + typed + size;
        if (type == 'P') {
            const char *sql = body + qstrlen(body) + 1;
            link.parsed = QByteArray(sql);
        } else if (type == 'B') {
            // Two names come first, the portal's and the statement's. Both are skipped and the
            // values are credited to the connection's last Parse, which is right as long as each
            // Bind follows its own Parse.
            const char *c = body + qstrlen(body) + 1;
            c += qstrlen(c) + 1;
            const auto int16 = [](const char *at) {
                return (int(static_cast<unsigned char>(at[0])) << 8) | static_cast<unsigned char>(at[1]);
            };
            c += 2 + 2 * int16(c); // the parameters' formats
            const int count = int16(c);
            c += 2;
            DelayProxy::Sent statement{link.parsed, {}, trip};
            for (int i = 0; i < count && c + 4 <= end; ++i) {
                const qint32 length = qint32(bigEndian(c));
                c += 4;
                // Length -1 marks NULL, kept as an empty optional; length 0 is an empty value and
                // stays distinct from it.
                if (length < 0) {
                    statement.values.emplace_back();
                } else {
                    statement.values.emplace_back(QByteArray(c, length));
                    c += length;
                }
            }
            sent.push_back(std::move(statement));
        }
        link.clientStarted = true;
        at += typed + size;
    }
    // What is left is the beginning of a message that a later read completes.
    held.remove(0, at);
}

bool isGoodbye(const QByteArray &bytes)
{
    // Terminate is the type X and the length 4. The size is given because the literal holds NUL
    // bytes, at which a plain C string would end.
    return bytes == QByteArray("X\0\0\0\4", 5);
}

} // namespace

DelayProxy::DelayProxy(const QByteArray &server, std::chrono::microseconds oneWay)
    : m_server(server), m_delay(oneWay.count())
{
    // Without this, writing to a connection its peer has closed would kill the process; now
    // write() fails and serve() drops the link. It holds for the whole process.
    std::signal(SIGPIPE, SIG_IGN);
    QByteArray folder, port;
    PQconninfoOption *options = PQconninfoParse(server.constData(), nullptr);
    for (const PQconninfoOption *option = options; option && option->keyword; ++option) {
        if (option->val && qstrcmp(option->keyword, "host") == 0)
            folder = option->val;
        if (option->val && qstrcmp(option->keyword, "port") == 0)
            port = option->val;
    }
    PQconninfoFree(options);
    // PostgreSQL names its socket by folder and port: /tmp/pg and 5433 give /tmp/pg/.s.PGSQL.5433.
    m_socketPath = folder + "/.s.PGSQL." + (port.isEmpty() ? QByteArray("5432") : port);

    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Port 0 is bound, so the system picks a free one and getsockname() reads it back. The pipe is
    // made last, so on failure only m_listen is left to close, which the destructor would not do
    // after a throw.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listen, MaxConnections) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &size) != 0
        || ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (m_listen >= 0)
            ::close(m_listen);
        throw std::runtime_error("the proxy's port on the loopback could not be had");
    }
    m_port = ntohs(address.sin_port);
    nonBlocking(m_listen);
    m_thread = std::thread([this] { serve(); });
}

DelayProxy::~DelayProxy()
{
    // Set before the write, so that the thread finds it when the pipe wakes it. The join comes
    // before the closes because the thread still polls these descriptors.
    m_stop = true;
    const char wake = 0;
    [[maybe_unused]] const ssize_t told = ::write(m_wake[1], &wake, 1);
    m_thread.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

QString DelayProxy::address() const
{
    // The server's own settings but its place, which is the proxy's, reached
    // by plain TCP as a server on a home network usually is.
    QString user, database;
    // readStart() and readStatements() need plain messages; a request for encryption would also
    // put an extra untyped message before the client's first.
    QStringList settings{u"sslmode=disable"_s, u"gssencmode=disable"_s};
    PQconninfoOption *options = PQconninfoParse(m_server.constData(), nullptr);
    for (const PQconninfoOption *option = options; option && option->keyword; ++option) {
        const QByteArray keyword(option->keyword);
        if (!option->val || !*option->val || keyword == "host" || keyword == "port" || keyword == "sslmode"
            || keyword == "gssencmode")
            continue;
        const QString value = QString::fromUtf8(QUrl::toPercentEncoding(QString::fromUtf8(option->val)));
        if (keyword == "user")
            user = value;
        else if (keyword == "dbname")
            database = value;
        else
            settings.append(QString::fromUtf8(keyword) + u'=' + value);
    }
    PQconninfoFree(options);
    return u"postgresql://"_s + user + u"@127.0.0.1:"_s + QString::number(m_port) + u'/' + database + u'?'
           + settings.join(u'&');
}

void DelayProxy::resetCount()
{
    m_connections = 0;
    m_trips = 0;
}

std::vector<DelayProxy::Sent> DelayProxy::takeSent()
{
    const std::lock_guard lock(m_sentMutex);
    return std::exchange(m_sent, {});
}

void DelayProxy::serve()
{
    std::list<Link> links;
    std::vector<char> buffer(size_t(1) << 16);
    while (!m_stop) {
        const Clock::time_point now = Clock::now();
        // The order matters: the wake pipe, the listening socket while there is room, then two
        // entries for each link, its server end before its client end. The code after the wait
        // finds its entries by position.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}};
        if (int(links.size()) < MaxConnections)
            fds.push_back({m_listen, POLLIN, 0});
        Clock::time_point next = now + std::chrono::seconds(1);
        for (Link &link : links)
            for (Way *way : {&link.toServer, &link.toClient}) {
                const Way &back = way == &link.toServer ? link.toClient : link.toServer; // what its end sends
                short events = 0;
                // With MaxHeld bytes waiting the sender is not read, so its socket fills up and it
                // has to wait.
                if (!way->ended && back.held < MaxHeld)
                    events |= POLLIN;
                if (!way->pieces.empty()) {
                    // Asking for POLLOUT before a piece is due would wake the loop again and
                    // again, since an idle socket is writable; the due time shortens the sleep
                    // instead.
                    if (way->pieces.front().due <= now)
                        events |= POLLOUT;
                    else
                        next = std::min(next, way->pieces.front().due);
                }
                fds.push_back({way->to, events, 0});
            }
        // In nanoseconds, as poll()'s whole milliseconds are too coarse for delays given in
        // microseconds: 1.5 ms becomes 0 s and 1500000 ns.
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(std::max(next - now, Clock::duration()));
        const timespec timeout{time_t(wait.count() / 1000000000), long(wait.count() % 1000000000)};
        if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) < 0 && errno != EINTR)
            return;
        if (m_stop)
            break;
        size_t at = 1;
        if (int(links.size()) < MaxConnections) {
            if (fds[at].revents & POLLIN) {
                const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                // Blocking until connected, so that connect() has succeeded or failed when it
                // returns; made non-blocking only after that.
                const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un local{};
                local.sun_family = AF_UNIX;
                qstrncpy(local.sun_path, m_socketPath.constData(), sizeof local.sun_path);
                if (client >= 0 && server >= 0
                    && ::connect(server, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0) {
                    const int on = 1;
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    nonBlocking(server);
                    Link &link = links.emplace_back();
                    link.toServer.to = server;
                    link.toClient.to = client;
                    ++m_connections;
                } else {
                    if (client >= 0)
                        ::close(client);
                    if (server >= 0)
                        ::close(server);
                }
            }
            ++at;
        }
        const Clock::time_point then = Clock::now();
        for (auto it = links.begin(); it != links.end(); at += 2) {
            Link &link = *it;
            bool gone = false;
            for (int side = 0; side < 2; ++side) {
                Way &way = side == 0 ? link.toServer : link.toClient;
                Way &back = side == 0 ? link.toClient : link.toServer; // fed by reading way.to
                // A link accepted in this round has no entries in fds yet; it stands at the end of
                // links, so its index falls past them and counts as no event.
                const short revents = at + size_t(side) < fds.size() ? fds[at + size_t(side)].revents : 0;
                if (revents & (POLLIN | POLLHUP | POLLERR)) {
                    const ssize_t got = ::read(way.to, buffer.data(), buffer.size());
                    if (got > 0) {
                        QByteArray bytes(buffer.data(), got);
                        if (side == 1) { // from the client
                            // Only the first data after an answer counts: a request read in three
                            // parts adds one trip, not three.
                            if (link.started && link.serverSpoke && !isGoodbye(bytes))
                                ++m_trips;
                            link.serverSpoke = false;
                            const std::lock_guard lock(m_sentMutex);
                            readStatements(link, bytes, m_sent, m_trips);
                        } else {
                            link.serverSpoke = true;
                            if (!link.started)
                                readStart(link, bytes);
                        }
                        back.held += size_t(got);
                        // A new delay holds for what is read from now on. If it is shorter, a
                        // piece may be due before the one ahead of it, but the queue still keeps
                        // the order.
                        back.pieces.push_back({then + std::chrono::microseconds(m_delay.load()), bytes});
                    } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                        // Either end closing ends both ways: no more input is asked for from
                        // either socket, while what is queued still goes out.
                        back.ended = true;
                        way.ended = true;
                    }
                }
                while (!way.pieces.empty() && way.pieces.front().due <= then) {
                    Piece &piece = way.pieces.front();
                    const ssize_t put =
                        ::write(way.to, piece.bytes.constData() + piece.sent, size_t(piece.bytes.size() - piece.sent));
                    // A full socket keeps the rest of the piece for a later round; other errors
                    // mean the connection is lost.
                    if (put < 0) {
                        if (errno != EAGAIN && errno != EINTR)
                            gone = true;
                        break;
                    }
                    piece.sent += put;
                    way.held -= size_t(put);
                    if (piece.sent < piece.bytes.size())
                        break;
                    way.pieces.pop_front();
                }
            }
            const bool drained = link.toServer.pieces.empty() && link.toClient.pieces.empty();
            // ended is set on both ways together, so testing one is enough; unless a write failed,
            // the link stays until both queues are empty.
            if (gone || (link.toServer.ended && drained)) {
                ::close(link.toServer.to);
                ::close(link.toClient.to);
                it = links.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Link &link : links) {
        ::close(link.toServer.to);
        ::close(link.toClient.to);
    }
}
