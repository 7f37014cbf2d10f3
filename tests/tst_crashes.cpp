// A program killed outright while it writes: after every kill the catalogue
// opens, the engine finds it whole, and every write that was reported done is
// in it. The writer is a real second process (tests/writer.cpp).
#include "tests/support/CatalogueFixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

class TestCrashes : public QObject {
    Q_OBJECT
private slots:
    void killedWhileWritingLosesNothingReported();
};

namespace {

// The keys of the writes a writer reported done; a line the kill cut short does not count.
void takeReported(QByteArray output, QList<qint64> &lendings, QList<qint64> &people)
{
    if (!output.endsWith('\n'))
        output.truncate(output.lastIndexOf('\n') + 1);
    for (const QByteArray &line : output.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && words[0] == "lending")
            lendings.append(words[1].toLongLong());
        if (words.size() == 2 && words[0] == "person")
            people.append(words[1].toLongLong());
    }
}

QString keyList(const QList<qint64> &keys)
{
    QStringList texts;
    for (qint64 key : keys)
        texts.append(QString::number(key));
    return texts.join(u',');
}

} // namespace

void TestCrashes::killedWhileWritingLosesNothingReported()
{
    CatalogueFixture fixture;
    fixture.seed();
    QList<qint64> lendings, people;
    QRandomGenerator random(20261220); // the same moments on every run
    for (int round = 0; round < 100; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(WRITER), {fixture.path(), u"1000000"_s});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        QVERIFY2(writer.waitForReadyRead(10000), writer.readAllStandardError().constData()); // it writes now
        const int moment = int(random.bounded(0, 30));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < moment)
            writer.waitForReadyRead(int(moment - waited.elapsed()));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());
        takeReported(writer.readAllStandardOutput(), lendings, people);

        QCOMPARE(fixture.scalar(u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
        QCOMPARE(fixture.scalar(u"SELECT count(*) FROM Dvij WHERE IndDvij IN ("_s + keyList(lendings) + u')'),
                 QVariant(qlonglong(lendings.size())));
        QCOMPARE(fixture.scalar(u"SELECT count(*) FROM Lica WHERE IndLic IN ("_s + keyList(people) + u')'),
                 QVariant(qlonglong(people.size())));
        fixture.open(); // and the program opens it
        fixture.close();
    }
    QVERIFY(lendings.size() > 100 && people.size() > 100); // the kills came while it wrote
}

QTEST_MAIN(TestCrashes)
#include "tst_crashes.moc"
