// The tests' own PostgreSQL server never outlives the test that started it,
// however the test ends: its whole process group signalled, as ctest's time
// limit and `timeout` do, or killed outright.
#include <QDir>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

class TestPgCluster : public QObject {
    Q_OBJECT
private slots:
    void serverEndsWithItsTest_data();
    void serverEndsWithItsTest();
};

void TestPgCluster::serverEndsWithItsTest_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("toTheGroup");
    QTest::newRow("the group ended by ctest's time limit") << int(SIGTERM) << true;
    QTest::newRow("the group interrupted from the terminal") << int(SIGINT) << true;
    QTest::newRow("the group killed") << int(SIGKILL) << true;
    QTest::newRow("the test alone killed") << int(SIGKILL) << false;
}

void TestPgCluster::serverEndsWithItsTest()
{
    QFETCH(int, signal);
    QFETCH(bool, toTheGroup);
    QProcess holder;
    holder.setChildProcessModifier([] { ::setpgid(0, 0); }); // a group of its own, as ctest gives a test
    holder.start(QStringLiteral(PGHOLDER), {});
    QVERIFY(holder.waitForReadyRead(120000));
    const QString line = QString::fromUtf8(holder.readLine()).trimmed();
    if (line.startsWith(u"failed PostgreSQL is not installed"_s))
        QSKIP(qPrintable(line.mid(7)));
    const QStringList told = line.split(u' ');
    QCOMPARE(told.size(), 2);
    const QString folder = told[0];
    const pid_t server = pid_t(told[1].toInt());
    QVERIFY2(server > 0 && ::kill(server, 0) == 0, qPrintable(told.join(u' ')));

    QCOMPARE(::kill(toTheGroup ? -pid_t(holder.processId()) : pid_t(holder.processId()), signal), 0);
    QVERIFY(holder.waitForFinished());
    // The server is asked to stop at once: it goes within moments, whatever the load.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(server, 0) != 0 && errno == ESRCH, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(folder).exists(), 60000);
}

QTEST_GUILESS_MAIN(TestPgCluster)
#include "tst_pgcluster.moc"
