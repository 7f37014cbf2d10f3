// A program killed outright while it writes: after every kill the catalogue
// opens, the engine finds it whole, and every write that was reported done is
// in it; killed while it makes its copy, it leaves nothing that the next start
// does not remove. The writer is a real second process (tests/writer.cpp);
// on a server, the transactions the kills cut short go with the connection.
#include "tests/support/CatalogueFixture.h"
#include "tests/support/DamagedCatalogue.h"
#include "tests/support/SharedCatalogue.h"
#include "tests/support/WriterReport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TestCrashes : public QObject {
    Q_OBJECT
private slots:
    void killedWhileWritingLosesNothingReported_data();
    void killedWhileWritingLosesNothingReported();
    void killedWhileCopyingLeavesNothingBehind();
};

void TestCrashes::killedWhileWritingLosesNothingReported_data()
{
    QTest::addColumn<bool>("onServer");
    QTest::newRow("a catalogue file") << false;
    QTest::newRow("a catalogue on a server") << true;
}

void TestCrashes::killedWhileWritingLosesNothingReported()
{
    QFETCH(bool, onServer);
    CatalogueFixture fixture;
    const SharedCatalogue catalogue(fixture, onServer);
    if (catalogue.serverMissing())
        QSKIP(qPrintable(catalogue.failure()));
    QVERIFY2(catalogue.failure().isEmpty(), qPrintable(catalogue.failure()));
    WriterReport reported;
    QRandomGenerator random(20261220); // the same moments on every run
    for (int round = 0; round < 100; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(WRITER), {catalogue.name(), u"1000000"_s});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        // Killed after some writes it told of, however fast the machine is
        // (a sanitizer's build, a loaded one), somewhere in the next.
        const int writes = int(random.bounded(1, 40));
        QByteArray told;
        while (told.count('\n') < writes && writer.waitForReadyRead(10000))
            told += writer.readAllStandardOutput();
        QVERIFY2(told.count('\n') >= writes, writer.readAllStandardError().constData());
        ::usleep(useconds_t(random.bounded(0, 2000)));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());
        reported.take(told + writer.readAllStandardOutput());

        if (!onServer)
            QCOMPARE(fixture.scalar(u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
        QCOMPARE(catalogue.countOfKeys(u"Dvij"_s, u"IndDvij"_s, reported.lendings), reported.lendings.size());
        QCOMPARE(catalogue.countOfKeys(u"Lica"_s, u"IndLic"_s, reported.people), reported.people.size());
        delete new TDA(catalogue.name()); // and the program opens it
    }
    QVERIFY(reported.lendings.size() > 100 && reported.people.size() > 100); // the kills came while it wrote
}

void TestCrashes::killedWhileCopyingLeavesNothingBehind()
{
    CatalogueFixture fixture;
    fixture.seed();
    // Some 40 MB, so that a copy takes long enough to be killed in the middle.
    addLongFilms(fixture, 100000);
    const auto newFiles = [&fixture] {
        return QDir(fixture.dirPath()).entryList({u"*.new*"_s}, QDir::Files | QDir::Hidden);
    };
    int killedWhileCopying = 0;
    for (int round = 0; round < 10; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(WRITER), {fixture.path(), u"1"_s});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        const QString copying = fixture.path() + u".bak."_s + QString::number(writer.processId()) + u".new"_s;
        // Killed as soon as its copy has begun.
        while (!QFileInfo::exists(copying) && !writer.waitForFinished(1)) {}
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished());
        if (!newFiles().isEmpty())
            ++killedWhileCopying;

        fixture.open(); // the next start
        fixture.close();
        QCOMPARE(newFiles(), QStringList());
        QCOMPARE(fixture.scalar(u"PRAGMA quick_check"_s).toString(), u"ok"_s);
    }
    QVERIFY(killedWhileCopying > 0);
}

QTEST_MAIN(TestCrashes)
#include "tst_crashes.moc"
