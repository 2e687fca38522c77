// The keyboard in windows and alerts, alerts with outside text of any size,
// and the addresses handed to the desktop. Keys go in through the window
// system's entry, to the window that has the focus.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rbframework/Controls.h"
#include "rbframework/Dialogs.h"
#include "rbframework/System.h"
#include "rbframework/Testing.h"
#include "rbframework/Thread.h"
#include "rbframework/Window.h"

using namespace rb;

namespace {

// Three buttons: a plain one, the default one and the cancel one, as
// their flags say.
class KeyWindow : public Window {
public:
    // The window comes from rb::Instance, the way that each test here gets it.
    static Ref<KeyWindow> Instance() { return rb::Instance<KeyWindow>(); }
    // Button names in the order that their Action ran, cleared by the tests between key presses.
    std::vector<std::string> pressed;
    struct Spec {
        const char* name;
        bool isDefault, isCancel;
    };
    std::vector<Spec> specs = {{"Plain", false, false}, {"OK", true, false}, {"Stop", false, true}};

    void Layout() override {
        WindowProperties p;
        p.Title = "Keys";
        p.Width = 300;
        p.Height = 80;
        SetProperties(p);
    }
    // Buttons are laid out 90 pixels apart from x 10, in the order of specs. Each Action is bound
    // under its own name and records that name.
    void CreateControls() override {
        int left = 10;
        for (const auto& s : specs) {
            AddControl(s.name, New<PushButton>());
            auto b = ControlAs<PushButton>(s.name);
            b->SetBox(left, 30, 80, 22);
            b->SetCaption(s.name);
            b->SetDefault(s.isDefault);
            b->SetCancel(s.isCancel);
            std::string name = s.name;
            // The lambda keeps its own copy of the name string.
            b->Action.Bind("KeyWindow." + name + "_Action", [this, name] { pressed.push_back(name); });
            left += 90;
        }
    }
};

// A readable name of a key for the trace messages, and "?" for any value that no case names.
std::string Press(TestKey key) {
    switch (key) {
    case TestKey::Return:
        return "Return";
    case TestKey::Enter:
        return "Enter";
    case TestKey::Escape:
        return "Escape";
    case TestKey::Space:
        return "Space";
    }
    return "?";
}

// Return and Enter press OK, Escape presses Stop, wherever the focus is, even on another button.
// Space presses only the focused button.
TEST(WindowKeys, ReturnPressesTheDefaultButtonAndEscapeTheCancelButtonWhereverTheFocusIs) {
    struct Row {
        const char* focus;  // "" for the window itself
        TestKey key;
        std::vector<std::string> pressed;
    } rows[] = {
        {"", TestKey::Return, {"OK"}},        {"Plain", TestKey::Return, {"OK"}},
        {"Stop", TestKey::Return, {"OK"}},    {"OK", TestKey::Return, {"OK"}},
        {"Plain", TestKey::Enter, {"OK"}},    {"Plain", TestKey::Escape, {"Stop"}},
        {"OK", TestKey::Escape, {"Stop"}},    {"", TestKey::Escape, {"Stop"}},
        {"Plain", TestKey::Space, {"Plain"}},  // the focused button, as ever
    };
    auto w = KeyWindow::Instance();
    for (const auto& row : rows) {
        SCOPED_TRACE(Press(row.key) + " with the focus on \"" + row.focus + "\"");
        // An empty focus name puts the focus on the window itself.
        ASSERT_TRUE(FocusForTesting(*w, row.focus));
        w->pressed.clear();
        ASSERT_TRUE(PressKeyForTesting(row.key));
        // The short delay lets the pressed button's Action run before pressed is checked.
        Delay(0.01);
        EXPECT_EQ(w->pressed, row.pressed);
    }
    w->Close();
}

// A disabled default button and a hidden cancel button are passed over, so neither key presses
// anything. Escape does not close the window.
TEST(WindowKeys, NothingIsPressedWithoutAnUsableDefaultOrCancelButton) {
    auto w = KeyWindow::Instance();
    w->ControlAs<PushButton>("OK")->SetEnabled(false);
    w->ControlAs<PushButton>("Stop")->SetVisible(false);
    ASSERT_TRUE(FocusForTesting(*w, "Plain"));
    for (TestKey key : {TestKey::Return, TestKey::Escape}) ASSERT_TRUE(PressKeyForTesting(key));
    Delay(0.01);
    EXPECT_TRUE(w->pressed.empty());
    EXPECT_TRUE(w->IsOpen());
    w->Close();
}

// Alerts shown for real, answered from the keyboard.
class RealAlerts : public ::testing::Test {
protected:
    void SetUp() override {
        // Each alert is recorded and then answered with whatever key the test has put in key at
        // that moment.
        SetAlertWatcherForTesting([this](const AlertOnScreen& a) {
            seen.push_back(a);
            ASSERT_TRUE(PressKeyForTesting(key));
        });
    }
    // The watcher is removed, so that alerts shown after this test are not caught.
    void TearDown() override { SetAlertWatcherForTesting(nullptr); }

    // A text as the desktop takes it: CR and CRLF line breaks become LF.
    static std::string WithLF(const std::string& s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] != '\r') out += s[i];
            else if (i + 1 == s.size() || s[i + 1] != '\n') out += '\n';
        }
        return out;
    }

    // On the screen whole, buttons inside it, the whole text there to read
    // and to copy as it was given.
    void ExpectSane(const AlertOnScreen& a, const std::string& message, const std::string& explanation) {
        EXPECT_TRUE(a.screen.Contains(a.frame)) << a.frame.left << "," << a.frame.top << " " << a.frame.width
                                                << "x" << a.frame.height;
        EXPECT_LE(a.frame.width, 600);
        for (const auto& b : a.buttons) {
            EXPECT_TRUE(a.frame.Contains(b.box)) << b.caption;
            EXPECT_GT(b.box.width, 0) << b.caption;
        }
        // Message and explanation are joined by a blank line only when both are non-empty.
        const std::string given = WithLF(message) + (message.empty() || explanation.empty() ? "" : "\n\n") +
                                  WithLF(explanation);
        EXPECT_EQ(a.text.size(), given.size());
        // On a mismatch, the failure message gives the offset of the first differing byte, not the
        // whole text, which can be close to a megabyte.
        EXPECT_TRUE(a.text == given) << "first difference at "
                                     << std::mismatch(a.text.begin(), a.text.end(), given.begin(), given.end())
                                                .first -
                                            a.text.begin();
    }

    TestKey key = TestKey::Return;
    std::vector<AlertOnScreen> seen;
};

// Each row names whether its text has to scroll. The 40-character word and the short texts fit,
// but the 3,000-character version and every very large text scroll.
TEST_F(RealAlerts, OutsideTextOfAnySizeKeepsTheAlertOnTheScreen) {
    std::string words;
    while (words.size() < 900000) words += "Sharper lens, fewer faults. ";
    std::string lines;
    for (int i = 0; i < 10000; ++i) lines += "line\r";
    const std::string unbroken(3000, '9');
    std::string nbsp;
    for (int i = 0; i < 500; ++i) nbsp += "lens\xC2\xA0" "faults ";
    struct Row {
        const char* what;
        std::string message, explanation;
        bool scrolls;
    } rows[] = {
        {"short texts", "Version 1.4.0 is now available.", "Sharper lens.", false},
        {"a 3,000-character version", "Version " + unbroken + " is now available.", "Sharper lens.", true},
        {"a 900 KB description", "Version 1.4.0 is now available.", words, true},
        {"a 900 KB word", "Version 1.4.0 is now available.", std::string(900000, 'x'), true},
        {"10,000 lines", "Version 1.4.0 is now available.", lines, true},
        {"an unbroken 40-character word", "Version 1.4.0 is now available.", std::string(40, 'w') + " fin", false},
        {"long paragraphs with CRLF, no-break spaces and a character beyond 16 bits at a cut",
         "Version 1.4.0 is now available.",
         std::string(1999, 'y') + "\xF0\x9F\x94\x8D" + std::string(3000, 'z') + "\r\n" + nbsp + "\r\n" + words.substr(0, 5000),
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        seen.clear();
        auto d = New<MessageDialog>();
        d->Message = row.message;
        d->Explanation = row.explanation;
        d->CancelButton->Visible = true;
        d->AlternateActionButton->Caption = "Go to Website";
        d->AlternateActionButton->Visible = true;
        // The watcher answers with Return, which must give the action button.
        EXPECT_EQ(d->ShowModal(), d->ActionButton);
        ASSERT_EQ(seen.size(), 1u);
        ExpectSane(seen[0], row.message, row.explanation);
        EXPECT_EQ(seen[0].textScrolls, row.scrolls);
        EXPECT_EQ(seen[0].buttons.size(), 3u);
    }
    // A message box with a long unbroken text.
    seen.clear();
    // MsgBox shows a single button, which must be the default one.
    MsgBox(unbroken);
    ASSERT_EQ(seen.size(), 1u);
    ExpectSane(seen[0], unbroken, "");
    ASSERT_EQ(seen[0].buttons.size(), 1u);
    EXPECT_TRUE(seen[0].buttons[0].isDefault);
}

// Return and Enter give OK, and Escape gives Cancel when the cancel button is shown. Without it,
// Escape gives OK.
TEST_F(RealAlerts, ReturnAnswersWithTheActionButtonAndEscapeWithTheCancelButton) {
    struct Row {
        TestKey key;
        bool cancelShown;
        const char* answer;
    } rows[] = {
        {TestKey::Return, true, "OK"},
        {TestKey::Enter, true, "OK"},
        {TestKey::Escape, true, "Cancel"},
        {TestKey::Escape, false, "OK"},  // without a cancel button Escape dismisses it
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Press(row.key));
        key = row.key;
        auto d = New<MessageDialog>();
        d->Message = "Download it now?";
        d->CancelButton->Visible = row.cancelShown;
        d->AlternateActionButton->Caption = "Go to Website";
        d->AlternateActionButton->Visible = true;
        EXPECT_EQ(d->ShowModal()->Caption, row.answer);
    }
}

// ShowURL: what the desktop gets, and what the user is told when it cannot be opened.
TEST(ShowURL, EscapesWhatNeedsEscapingAndTellsTheUserWhatItCannotOpen) {
    std::vector<std::string> opened;
    bool desktopTakes = true;
    SetURLOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return desktopTakes;
    });
    std::vector<ShownAlert> alerts;
    SetModalAnswererForTesting([&](const ShownAlert& a) {
        alerts.push_back(a);
        return AlertAnswer::Action;
    });
    struct Row {
        std::string address;
        bool desktopTakes;
        std::string opened;  // "" when refused
    } rows[] = {
        {"http://example.com/vizorb 1.4.0.dmg", true, "http://example.com/vizorb%201.4.0.dmg"},
        {"https://example.com/get?file=a b&lang=en", true, "https://example.com/get?file=a%20b&lang=en"},
        {"http://example.com/100%", true, "http://example.com/100%25"},
        {"http://example.com/{v}|\"x\"", true, "http://example.com/%7Bv%7D%7C%22x%22"},
        {"http://example.com/gr\xC3\xBC\xC3\x9F" "e", true, "http://example.com/gr%C3%BC%C3%9Fe"},
        {"http://example.com/?q=1", true, "http://example.com/?q=1"},
        {"mailto:someone@example.com", true, "mailto:someone@example.com"},
        {"http://exa mple.com/", true, ""},
        {"http://", true, ""},
        {"ftp://example.com/x", true, ""},
        {"file:///etc/passwd", true, ""},
        {"http://example.com/", false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        opened.clear();
        alerts.clear();
        desktopTakes = row.desktopTakes;
        bool ok = ShowURL(row.address);
        EXPECT_EQ(ok, !row.opened.empty());
        if (ok) {
            EXPECT_EQ(opened, std::vector<std::string>{row.opened});
            EXPECT_TRUE(alerts.empty());
        } else {
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0].Message, "The address could not be opened.");
            // rfind with position 0 checks that the explanation begins with the address followed
            // by two CRs.
            EXPECT_EQ(alerts[0].Explanation.rfind(row.address + "\r\r", 0), 0u) << alerts[0].Explanation;
            // A refused address never reaches the opener. An address that the desktop turns down
            // was passed to it once.
            EXPECT_EQ(opened.size(), row.desktopTakes ? 0u : 1u);
        }
    }
    // Both hooks are reset, so other tests reach the real desktop and real alerts.
    SetModalAnswererForTesting(nullptr);
    SetURLOpenerForTesting(nullptr);
}

}  // namespace
