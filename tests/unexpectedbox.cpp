// A test that shows a message box no answer waits for: the test support fails
// it and closes the box, and it ends rather than waiting for ever. Run by
// ctest, which expects that failure (tests/CMakeLists.txt).
#include "platform/widgets/Application.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestUnexpectedBox : public QObject {
    Q_OBJECT
private slots:
    void aBoxNobodyAnswers() { Application.MessageBox(u"Не сохранено."_s, u"Список фильмов"_s, MB_OK | MB_ICONERROR); }
};

QTEST_MAIN(TestUnexpectedBox)
#include "unexpectedbox.moc"
