// What the box and the film dialogs have in common, checked the same way for
// both: an editor of a record and a viewer whose one button is its way out.
// Each check takes its case from the test's table, by the column names below,
// and opens its dialog through open, the test's own call.
#pragma once

#include "tests/support/GuiDriver.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

template <class Form>
using DialogUser = std::function<void(Form &)>;
template <class Form>
using FieldOf = QLineEdit *Form::*;

// Columns rec, user, okEnabled. The state right after the user's keys: nothing
// else has run in between.
template <class Rec, class Form>
void verifyOkFollowsTheKeys(Gui::DialogUse (*open)(Rec &, const DialogUser<Form> &))
{
    QFETCH(Rec, rec);
    QFETCH(DialogUser<Form>, user);
    QFETCH(bool, okEnabled);

    bool ok = !okEnabled;
    const Gui::DialogUse use = open(rec, [&](Form &editor) {
        user(editor);
        ok = editor.OkBitBtn->isEnabled();
    });
    QVERIFY(use.came);
    QCOMPARE(ok, okEnabled);
}

// Columns rec, user, endedByUser, result and after, the record afterwards.
template <class Rec, class Form>
void verifyHowTheEditorEnds(Gui::DialogUse (*open)(Rec &, const DialogUser<Form> &))
{
    QFETCH(Rec, rec);
    QFETCH(DialogUser<Form>, user);
    QFETCH(bool, endedByUser);
    QFETCH(bool, result);
    QFETCH(Rec, after);

    const Gui::DialogUse use = open(rec, user);
    QVERIFY(use.came);
    QCOMPARE(use.endedByUser, endedByUser);
    QCOMPARE(use.result, result);
    QCOMPARE(rec, after);
}

// Columns edit, capacity, and expected, what OK leaves of start. The field is
// typed one past its capacity, and pasted beyond it: it keeps what the record
// can hold.
template <class Rec, class Form>
void verifyFieldRefusesCharactersBeyondTheRecord(Gui::DialogUse (*open)(Rec &, const DialogUser<Form> &),
                                                 const Rec &start)
{
    QFETCH(FieldOf<Form>, edit);
    QFETCH(int, capacity);
    QFETCH(Rec, expected);

    for (const bool paste : {false, true}) {
        Rec rec = start;
        QString typed;
        const Gui::DialogUse use = open(rec, [&](Form &editor) {
            QLineEdit *control = editor.*edit;
            Gui::erase(control);
            Gui::fillPast(control, capacity, paste);
            typed = control->text();
            Gui::click(editor.OkBitBtn);
        });
        QVERIFY(use.result);
        QCOMPARE(typed, QString(capacity, u'ж'));
        QCOMPARE(rec, expected);
    }
}

// The table of Gui::viewerWaysOut, as column user, for the viewer's OK button.
template <class Form>
void viewerWaysOutTable()
{
    QTest::addColumn<DialogUser<Form>>("user");
    for (const auto &[name, way] : Gui::viewerWaysOut())
        QTest::newRow(name) << DialogUser<Form>([way = way](Form &viewer) { way(viewer, viewer.OkBitBtn); });
}

template <class Rec, class Form>
void verifyViewerWaysOut(Gui::DialogUse (*open)(const Rec &, const DialogUser<Form> &), const Rec &rec)
{
    QFETCH(DialogUser<Form>, user);

    const Gui::DialogUse use = open(rec, user);
    QVERIFY(use.came);
    QVERIFY(use.endedByUser);
}
