// Two programs on one catalogue at the same time: two real writer processes
// (tests/writer.cpp) each make a thousand writes of every kind, interleaved.
// Every write lands or is refused and reported; none is lost or half-done;
// an edit of a row the other changed in between is refused, not written over;
// on a catalogue file and on the same catalogue on a PostgreSQL server.
#include "tests/support/CatalogueFixture.h"
#include "tests/support/SharedCatalogue.h"
#include "tests/support/WriterReport.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

class TestTwoPrograms : public QObject {
    Q_OBJECT
private slots:
    void interleavedWritesAllLandOrAreRefused_data();
    void interleavedWritesAllLandOrAreRefused();
    void aWriterWaitsForTheOthersLock();
};

void TestTwoPrograms::interleavedWritesAllLandOrAreRefused_data()
{
    QTest::addColumn<bool>("onServer");
    QTest::newRow("a catalogue file") << false;
    QTest::newRow("a catalogue on a server") << true;
}

void TestTwoPrograms::interleavedWritesAllLandOrAreRefused()
{
    QFETCH(bool, onServer);
    CatalogueFixture fixture;
    const SharedCatalogue catalogue(fixture, onServer);
    if (catalogue.serverMissing())
        QSKIP(qPrintable(catalogue.failure()));
    QVERIFY2(catalogue.failure().isEmpty(), qPrintable(catalogue.failure()));

    QProcess first, second;
    first.start(QStringLiteral(WRITER), {catalogue.name(), u"1000"_s, u"Первый"_s});
    second.start(QStringLiteral(WRITER), {catalogue.name(), u"1000"_s, u"Второй"_s});
    QVERIFY(first.waitForFinished(120000) && second.waitForFinished(120000));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(second.exitCode(), 0);
    WriterReport reported;
    reported.take(first.readAllStandardOutput());
    reported.take(second.readAllStandardOutput());
    const QByteArray why = first.readAllStandardError() + second.readAllStandardError();

    // Only an edit of the shared row may be refused: the other got there first.
    for (const QString &kind : reported.refused)
        QVERIFY2(kind == u"edit"_s, why.constData());
    QCOMPARE(reported.lendings.size() + reported.links.size() + reported.people.size(), 1500);
    QCOMPARE(reported.edits.size() + reported.refused.size(), 500);

    // Every write reported done is there, and nothing else was written.
    QCOMPARE(catalogue.countOfKeys(u"Dvij"_s, u"IndDvij"_s, reported.lendings), reported.lendings.size());
    QCOMPARE(catalogue.scalar(u"SELECT count(*) FROM Dvij"_s), QVariant(qlonglong(4 + reported.lendings.size())));
    QCOMPARE(catalogue.countOfKeys(u"ListAct"_s, u"IndLAct"_s, reported.links), reported.links.size());
    QCOMPARE(catalogue.scalar(u"SELECT count(*) FROM ListAct"_s), QVariant(qlonglong(4 + reported.links.size())));
    QCOMPARE(catalogue.scalar(u"SELECT count(*) FROM Lica"_s), QVariant(qlonglong(2 + reported.people.size())));
    QCOMPARE(QSet<qint64>(reported.people.begin(), reported.people.end()).size(), reported.people.size());
    // The shared row holds one edit whole, never a mix.
    QVERIFY(reported.edits.contains(catalogue.scalar(u"SELECT Tel FROM Lica WHERE IndLic = 1"_s).toString()));
    if (!onServer)
        QCOMPARE(fixture.scalar(u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
}

void TestTwoPrograms::aWriterWaitsForTheOthersLock()
{
    CatalogueFixture fixture;
    fixture.seed();
    sqlite3 *other = nullptr;
    sqlite3_open(QFile::encodeName(fixture.path()).constData(), &other);
    QCOMPARE(
        sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO Box (Nomer) VALUES ('другая');", nullptr, nullptr, nullptr),
        SQLITE_OK);
    QProcess writer;
    writer.start(QStringLiteral(WRITER), {fixture.path(), u"1"_s});
    QVERIFY(writer.waitForStarted());
    QTest::qWait(1000); // the other program holds its lock for a second, well within the 5 s
    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QVERIFY(writer.waitForFinished(10000));
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(writer.exitCode(), 0);
    QVERIFY2(writer.readAllStandardOutput().startsWith("lending "), "the write waited and landed");
    QCOMPARE(fixture.scalar(u"SELECT count(*) FROM Box"_s), QVariant(4LL));
}

QTEST_MAIN(TestTwoPrograms)
#include "tst_twoprograms.moc"
