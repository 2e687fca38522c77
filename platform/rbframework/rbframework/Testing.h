// Seams through which tests stand in for the desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rb {

class Window;

// Receives the addresses that ShowURL would hand to the desktop, as the
// desktop would get them (percent-encoded), and answers whether the desktop
// took the address.
void SetURLOpenerForTesting(std::function<bool(const std::string&)> opener);

// What a modal alert (MsgBox or MessageDialog::ShowModal) was about to show.
// A button's caption is empty when the button is hidden.
struct ShownAlert {
    bool IsMsgBox = false;
    std::string Title;
    std::string Message;
    std::string Explanation;
    std::int32_t Icon = 0;
    std::string ActionButton;
    std::string CancelButton;
    std::string AlternateActionButton;
};
enum class AlertAnswer { Action, Cancel, AlternateAction };
// While an answerer is set (pass nullptr to clear it), MsgBox and
// MessageDialog::ShowModal show nothing: they hand what they would show to
// the answerer and take its answer as the button the user pressed.
void SetModalAnswererForTesting(std::function<AlertAnswer(const ShownAlert&)> answerer);


// A rectangle in screen pixels.
struct ScreenBox {
    int left = 0, top = 0, width = 0, height = 0;
    bool Contains(const ScreenBox& b) const {
        return b.left >= left && b.top >= top && b.left + b.width <= left + width && b.top + b.height <= top + height;
    }
};
// A modal alert as the desktop shows it.
struct AlertOnScreen {
    ScreenBox frame;   // the alert window
    ScreenBox screen;  // the usable area of the screen it is on
    struct Button {
        std::string caption;
        ScreenBox box;
        bool isDefault = false;
    };
    std::vector<Button> buttons;
    std::string text;   // the message and the explanation, as the user can copy them
    bool textScrolls = false;  // the text is longer than its area and scrolls
};
// While a watcher is set (and no answerer), MsgBox and
// MessageDialog::ShowModal show the real alert and hand the watcher what is
// on the screen once the alert has the focus; the watcher answers it as the
// user would (PressKeyForTesting).
void SetAlertWatcherForTesting(std::function<void(const AlertOnScreen&)> watcher);

// The keyboard (in the library rbframework_testing). FocusForTesting shows
// the window, gives it the focus and, unless control is empty, gives the
// keyboard focus to that control. PressKeyForTesting presses and releases a
// key in the window that has the focus, through the window system's entry,
// as the X server would. Both return false when no window could get the focus.
enum class TestKey { Return, Enter, Escape, Space };
bool FocusForTesting(Window& w, const std::string& control = "");
bool PressKeyForTesting(TestKey key);

}  // namespace rb
