// The choosers and the lists used as their callers use them: shown modally
// while the test's user acts in them, and how each ended.
#pragma once

#include "platform/widgets/Application.h"
#include "platform/widgets/FormLifetime.h"
#include "tests/support/GuiDriver.h"
#include "ui/dialogs/SelList.h"

#include <QString>

#include <functional>
#include <type_traits>

// How a chooser or a list ended, read before the caller frees it.
struct Outcome {
    int result = -1; // a chooser's modal result
    qint64 key = -1; // the key chosen: a chooser's SelInd, or what a list's Select gave back
    QString selName; // a name list's choice
    bool came = false;
    bool leftOpen = false; // the user's steps did not close it
    bool idleEmptyAfter = false;
};

// Opens the chooser into its global reference as the placement command does,
// lets user act on it while it is modal, and frees it. One the user's steps
// left open is rejected, so that a failed step does not hang the test.
template <class Form>
Outcome runChooser(Form *&reference, const std::function<void(Form &)> &user)
{
    Outcome outcome;
    bool endedByUser = false;
    const auto came = Gui::actInNextDialog<Form>(user, endedByUser, Gui::LeftOpen::Reject);
    WithForm(reference, [&outcome](Form &chooser) {
        outcome.result = ShowModal(&chooser);
        outcome.key = chooser.SelInd;
    });
    outcome.idleEmptyAfter = !Application.OnIdle;
    outcome.came = *came;
    outcome.leftOpen = outcome.came && !endedByUser;
    return outcome;
}

// Calls Select on a list and lets user act on it while it is modal; one the
// user's steps left open is rejected.
template <class Form>
Outcome selectOn(Form &list, const std::function<void(TFormSelList &)> &user)
{
    Outcome outcome;
    bool endedByUser = false;
    const auto came = Gui::actInNextDialog<Form>(user, endedByUser, Gui::LeftOpen::Reject);
    outcome.key = list.Select();
    if constexpr (std::is_base_of_v<TFormSelNameList, Form>)
        outcome.selName = list.SelName;
    outcome.idleEmptyAfter = !Application.OnIdle;
    outcome.came = *came;
    outcome.leftOpen = outcome.came && !endedByUser;
    return outcome;
}
