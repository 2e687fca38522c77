// The about box, the help window and the version window, and the menu
// commands that open them.
#include <gtest/gtest.h>

#include <string>

#include "WindowsFixture.h"
#include "rbframework/Controls.h"
#include "shell/Main.h"
#include "windows/AboutBox.h"
#include "windows/Help.h"
#include "windows/selfTest.h"

namespace {

// In SetUp the base fixture runs first. The test then unregisters the registered application
// object before it creates a new application instance and adds the menu handlers to it.
class InfoWindows : public WindowsFixture {
protected:
    void SetUp() override {
        WindowsFixture::SetUp();
        // The program's own application object, menu bar and menu handlers.
        rb::Application::Unregister();
        NewAppInstance();
        ApplicationAddMenuHandlers();
    }

    // The menu command opens the window at Left 20, Top 70; while it is
    // open, the command brings the same window back there.
    template <class W>
    void ExpectMenuCommandOpens(const std::string& item) {
        // For type W, the test chooses the menu item and checks the position and visibility of the
        // window. It moves the window to 300,250 by hand, chooses the item again, and expects the
        // same object back at 20,70 with only one window open. After the close box it expects a
        // new object.
        SCOPED_TRACE(item);
        ASSERT_TRUE(App::Instance()->ChooseMenuItem(item));
        auto w = rb::Cast<W>(rb::Window::FindOpen(typeid(W)));
        ASSERT_TRUE(w);
        EXPECT_EQ(w->Left(), 20);
        EXPECT_EQ(w->Top(), 70);
        // Visibility is checked only after events have run, not right after the menu command.
        RunEventsFor(0.02);
        EXPECT_TRUE(w->IsShown());
        w->SimulateUserMove(300, 250);
        ASSERT_EQ(w->Left(), 300);
        ASSERT_TRUE(App::Instance()->ChooseMenuItem(item));
        EXPECT_EQ(rb::Cast<W>(rb::Window::FindOpen(typeid(W))), w);
        EXPECT_EQ(OpenCount<W>(), 1);
        EXPECT_EQ(w->Left(), 20);
        EXPECT_EQ(w->Top(), 70);
        // Once closed, the command makes a new one.
        w->SimulateCloseBox();
        ASSERT_TRUE(App::Instance()->ChooseMenuItem(item));
        auto again = rb::Cast<W>(rb::Window::FindOpen(typeid(W)));
        ASSERT_TRUE(again);
        EXPECT_NE(again, w);
        EXPECT_EQ(OpenCount<W>(), 1);
    }
};

// Choosing "CheckforUpdateCheckNow" must open only the version window. No update window may open
// and no alert may appear.
TEST_F(InfoWindows, MenuCommandsOpenOneWindowEachAtLeft20Top70) {
    ExpectMenuCommandOpens<AboutBox>("About");
    ExpectMenuCommandOpens<Help>("HelpShow");
    ExpectMenuCommandOpens<selfTest>("CheckforUpdateCheckNow");
    // Opening the version window starts no check.
    EXPECT_EQ(OpenCount<updateWindow>(), 0);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(InfoWindows, AboutBoxShowsNameVersionAndCredits) {
    auto w = AboutBox::Instance();
    ExpectFixedWindow(*w, "About...", 264, 295, false);
    auto text = [&](const char* name) { return w->ControlAs<rb::StaticText>(name); };
    EXPECT_EQ(text("StaticText1")->Text(), "Vizorb");
    EXPECT_EQ(text("StaticText3")->Text(), "Version:");
    auto version = text("StaticText4");
    // The version text is compared both with the application's LongVersion and with a literal, so
    // the two are held equal.
    EXPECT_EQ(version->Text(), App::Instance()->LongVersion());
    EXPECT_EQ(version->Text(), "Vizorb 1.3.1");
    EXPECT_EQ(version->Width(), 79);
    EXPECT_FALSE(version->MultiLine());
    auto credits = text("StaticText2");
    // The credit lines are joined with bare '\r' characters. A "\r\r" pair leaves an empty line
    // between the two credits.
    EXPECT_EQ(credits->Text(),
              std::string("Developed by\r") + VIZORB_AUTHOR_NAME + "\r\rSr. Beta Tester\r" + VIZORB_BETA_TESTER);
    EXPECT_EQ(credits->TextAlign(), 1);
    EXPECT_TRUE(credits->MultiLine());
    auto kagi = w->ControlAs<rb::PushButton>("Kagi");
    EXPECT_EQ(kagi->Caption(), "Support Tarnwell");
    EXPECT_TRUE(kagi->Default());
}

// Each button is pushed twice and must record its address twice, so every push hands the address
// over again. The window stays open after every push.
TEST_F(InfoWindows, AboutBoxButtonsHandTheirAddressesToTheDesktopEachTime) {
    auto w = AboutBox::Instance();
    struct Row {
        const char* button;
        const char* caption;
        std::string address;
    } rows[] = {
        {"PushButton1", "Email Author", std::string("mailto:") + VIZORB_AUTHOR_EMAIL},
        {"PushButton2", "Visit Web Site", std::string("http://") + VIZORB_WEBSITE_HOST},
        {"Kagi", "Support Tarnwell", VIZORB_ORDER_URL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.button);
        // opened is the fixture's record of the addresses handed to the desktop. It is cleared for
        // each row so that each row is checked on its own.
        opened.clear();
        auto b = w->ControlAs<rb::PushButton>(row.button);
        EXPECT_EQ(b->Caption(), row.caption);
        b->Push();
        b->Push();
        EXPECT_EQ(opened, (std::vector<std::string>{row.address, row.address}));
        EXPECT_TRUE(w->IsOpen());
    }
}

TEST_F(InfoWindows, ReturnAndEscapeFromTheKeyboard) {
    const std::string order = VIZORB_ORDER_URL;
    const std::string mail = std::string("mailto:") + VIZORB_AUTHOR_EMAIL;
    // The about box: three buttons, "Support Tarnwell" the default one, none to cancel.
    auto about = AboutBox::Instance();
    // In the rows, Return or Enter activates the default button wherever the focus is. Escape does
    // nothing because the box has no cancel button. Space presses the focused button, here the
    // mail button.
    struct Row {
        const char* focus;
        rb::TestKey key;
        std::vector<std::string> opened;
    } rows[] = {
        {"", rb::TestKey::Return, {order}},
        {"PushButton1", rb::TestKey::Return, {order}},
        {"PushButton2", rb::TestKey::Enter, {order}},
        {"PushButton1", rb::TestKey::Escape, {}},
        {"PushButton1", rb::TestKey::Space, {mail}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string("about box, focus on \"") + row.focus + "\"");
        opened.clear();
        ASSERT_TRUE(rb::FocusForTesting(*about, row.focus));
        ASSERT_TRUE(rb::PressKeyForTesting(row.key));
        RunEventsFor(0.01);
        EXPECT_EQ(opened, row.opened);
        EXPECT_TRUE(about->IsOpen());
    }
    // The about box is closed before the update window part, so the key presses that follow go to
    // the other windows.
    about->Close();

    // The update window: "Cancel" is its default and its cancel button.
    for (rb::TestKey key : {rb::TestKey::Return, rb::TestKey::Escape}) {
        LoopbackServer server(LoopbackServer::Reply("<CurrentVersion>1.3.1</CurrentVersion>"),
                              LoopbackServer::Mode::HoldThenReply);
        PointUpdateCheckAt(server.URL());
        auto w = updateWindow::Instance();
        ASSERT_TRUE(rb::FocusForTesting(*w));
        ASSERT_TRUE(rb::PressKeyForTesting(key));
        EXPECT_FALSE(w->IsOpen());
        server.Release();
    }
    RunEventsFor(0.05);
    EXPECT_TRUE(alerts.empty());

    // The version window: Return checks for updates (here: a refused connection).
    auto st = selfTest::Instance();
    ASSERT_TRUE(rb::FocusForTesting(*st));
    ASSERT_TRUE(rb::PressKeyForTesting(rb::TestKey::Return));
    ASSERT_TRUE(WaitFor([&] { return !alerts.empty(); }));
    EXPECT_EQ(alerts[0].shown.Message.rfind("There was a communication error", 0), 0u);
}

// The help text holds five paragraphs separated by "\r\r". UserType must return false and leave
// the text as it was, which shows the field cannot be edited.
TEST_F(InfoWindows, HelpShowsTheFiveParagraphsReadOnly) {
    const std::string text =
        "Vizorb provides an easy way to enlarge a portion of the screen for reading fine print without changing the "
        "display resolution.  Launch Vizorb, then click inside the magnifier and drag the crosshairs over the center "
        "of the area you want enlarged.  When you release the mouse, the area inside the circle will be enlarged.\r\r"
        "A small control panel is provided to let you change the magnifier shape (Circle or Rectangle), "
        "magnification (Slight, Medium, Larger and Largest) and Hide/Show the magnifier.  When you are satisfied "
        "with the settings, click on the triangle to shrink the window.  Now, you can drag the small control window "
        "somewhere out of the way on the desktop.  Location of the control panel window, the shape and "
        "magnification setting are saved between sessions.\r\r"
        "Note:  If you change the magnification, you must click in the magnifier to see the change.\r\r"
        "Note:  If you hide the magnification shape and minimize the Control Panel, the magnification shape will "
        "show automatically when you restore the Control Panel from the Dock.\r\r"
        "To close Vizorb, click on the (red) close button of the control window or click anywhere on the control "
        "panel window and select Vizorb>Quit Vizorb from the menu bar.";
    auto w = Help::Instance();
    ExpectFixedWindow(*w, "Help", 350, 253, false);
    auto field = w->ControlAs<rb::EditField>("EditField1");
    ASSERT_TRUE(field);
    EXPECT_EQ(field->Text(), text);
    EXPECT_FALSE(field->UserType("x"));
    EXPECT_EQ(field->Text(), text);
    EXPECT_TRUE(field->MultiLine());
    EXPECT_TRUE(field->ScrollBarVertical());
    EXPECT_FALSE(field->ScrollBarHorizontal());
    EXPECT_EQ(field->Left(), 20);
    EXPECT_EQ(field->Top(), 19);
    EXPECT_EQ(field->Width(), 310);
    EXPECT_EQ(field->Height(), 214);
}

// The update check is pointed at a live server, so a zero connection count after the window closes
// shows that closing it starts no check. No window may stay open afterwards.
TEST_F(InfoWindows, VersionWindowShowsTheLongVersionAndClosingItStartsNoCheck) {
    LoopbackServer server(LoopbackServer::Reply("<CurrentVersion>1.3.1</CurrentVersion>"));
    PointUpdateCheckAt(server.URL());
    auto w = selfTest::Instance();
    ExpectFixedWindow(*w, "Self Test", 212, 102, false);
    EXPECT_EQ(w->ControlAs<rb::StaticText>("StaticText1")->Text(), "Version:");
    EXPECT_EQ(w->ControlAs<rb::StaticText>("StaticText2")->Text(), App::Instance()->LongVersion());
    auto button = w->ControlAs<rb::PushButton>("PushButton1");
    EXPECT_EQ(button->Caption(), "Check for Updates");
    EXPECT_TRUE(button->Default());
    w->SimulateCloseBox();
    RunEventsFor(0.1);
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_TRUE(rb::Window::OpenWindows().empty());
}

}  // namespace
