// Modal alerts: the message box and the message dialog. Every text they show
// is plain text, never interpreted as markup.
#pragma once

#include <cstdint>
#include <string>

#include "rbframework/Object.h"

namespace rb {

// Shows the text in a modal alert with one "OK" button and returns when the
// user has dismissed it.
void MsgBox(const std::string& text);

// One of a message dialog's three buttons.
class MessageDialogButton : public Object {
public:
    std::string Caption;
    bool Visible = true;
};

// A modal alert with a title, a message, an explanation below it, an icon and
// up to three buttons: the action button (default "OK", shown, the default
// button), the cancel button (default "Cancel", hidden until made visible;
// Escape presses it) and the alternate action button (no caption, hidden).
class MessageDialog : public Object {
public:
    enum IconKind : std::int32_t {
        kIconNone = -1,
        kIconNote = 0,
        kIconCaution = 1,
        kIconStop = 2,
        kIconQuestion = 3,
    };

    MessageDialog();

    std::string Title;
    std::string Message;
    std::string Explanation;
    std::int32_t Icon = kIconNote;
    Ref<MessageDialogButton> ActionButton;
    Ref<MessageDialogButton> CancelButton;
    Ref<MessageDialogButton> AlternateActionButton;

    // Shows the dialog and returns the button the user pressed, once the
    // dialog has closed. Closing it otherwise counts as the cancel button when
    // that is shown, else as the action button.
    Ref<MessageDialogButton> ShowModal();
};

}  // namespace rb
