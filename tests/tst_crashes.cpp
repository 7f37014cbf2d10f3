// A program killed outright while it writes: after every kill the catalogue
// opens, the engine finds it whole, and every write that was reported done is
// in it; killed while it makes its copy, it leaves nothing that the next start
// does not remove. The writer is a real second process (tests/writer.cpp).
#include "tests/support/CatalogueFixture.h"
#include "tests/support/DamagedCatalogue.h"
#include "tests/support/WriterReport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

class TestCrashes : public QObject {
    Q_OBJECT
private slots:
    void killedWhileWritingLosesNothingReported();
    void killedWhileCopyingLeavesNothingBehind();
};

void TestCrashes::killedWhileWritingLosesNothingReported()
{
    CatalogueFixture fixture;
    fixture.seed();
    WriterReport reported;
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
        reported.take(writer.readAllStandardOutput());

        QCOMPARE(fixture.scalar(u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
        QCOMPARE(fixture.countOfKeys(u"Dvij"_s, u"IndDvij"_s, reported.lendings), reported.lendings.size());
        QCOMPARE(fixture.countOfKeys(u"Lica"_s, u"IndLic"_s, reported.people), reported.people.size());
        fixture.open(); // and the program opens it
        fixture.close();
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
