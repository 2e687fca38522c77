// Seams through which tests stand in for the desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace rb {

// Receives the addresses that ShowURL would hand to the desktop.
void SetURLOpenerForTesting(std::function<void(const std::string&)> opener);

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

}  // namespace rb
