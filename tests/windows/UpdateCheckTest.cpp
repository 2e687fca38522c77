// The update check: the manifest reader, the version test, the offer and
// every outcome of a check against a server on the loopback interface.
#include <gtest/gtest.h>

#include <string>

#include "LoopbackServer.h"
#include "WaitFor.h"
#include "WindowsFixture.h"
#include "rbframework/Controls.h"
#include "windows/selfTest.h"
#include "windows/updateWindow.h"

namespace {

// This is the message the tests expect when the published version counts as current.
const char* const kCurrentMessage = "You are using the current version. No update is available.";
const char* const kDownload = "http://downloads.example.com/vizorb-1.4.0.dmg";

// Builds a manifest document. Passing "" as freeElement leaves the Free element out entirely, and
// url and description fill their elements unchanged.
std::string Manifest(const std::string& version, const std::string& freeElement = "<Free>Yes</Free>",
                     const std::string& url = kDownload, const std::string& description = "Sharper lens.") {
    return "<?xml version=\"1.0\"?>\n<Vizorb>\n  <DownloadURLOSX>" + url + "</DownloadURLOSX>\n  <CurrentVersion>" +
           version + "</CurrentVersion>\n  " + freeElement + "\n  <Description>" + description +
           "</Description>\n</Vizorb>\n";
}

rb::Ref<rb::StaticText> Label(const rb::Ref<updateWindow>& w) { return w->ControlAs<rb::StaticText>("StaticText1"); }
rb::Ref<rb::ProgressBar> Bar(const rb::Ref<updateWindow>& w) { return w->ControlAs<rb::ProgressBar>("ProgressBar1"); }

// Each row gives a text, an element name and the value expected from returnValue. The value is the
// text between the first start tag and the next matching end tag after it, unchanged. Any missing
// part gives "".
TEST(UpdateManifest, ReturnValueReadsTheFirstElementUnchanged) {
    updateWindow reader;
    struct Row {
        const char* what;
        std::string text, name, value;
    } rows[] = {
        {"plain", "<Free>Yes</Free>", "Free", "Yes"},
        {"other text and elements around it, in any order",
         "junk<DownloadURLOSX>u</DownloadURLOSX> <CurrentVersion>1.4.0</CurrentVersion>tail", "CurrentVersion",
         "1.4.0"},
        {"blanks and line breaks belong to the value", "<CurrentVersion> 1.3.2\r\n</CurrentVersion>",
         "CurrentVersion", " 1.3.2\r\n"},
        {"an element twice: the first", "<Free>No</Free><Free>Yes</Free>", "Free", "No"},
        {"an end tag before the start tag is skipped", "</Free>x<Free>Yes</Free>", "Free", "Yes"},
        {"empty value", "<Free></Free>", "Free", ""},
        {"missing start tag", "xxxxxxxxxxxxxxxxxxxx</Free>", "Free", ""},
        {"missing end tag", "<Free>Yes", "Free", ""},
        {"missing element", "<Description>d</Description>", "Free", ""},
        {"another element's end tag does not end it", "<Free>Yes</Description>", "Free", ""},
    };
    for (const auto& row : rows) EXPECT_EQ(reader.returnValue(row.text, row.name), row.value) << row.what;
    EXPECT_EQ(reader.startTag("Free"), "<Free>");
    EXPECT_EQ(reader.endTag("Free"), "</Free>");
}

using UpdateCheck = WindowsFixture;

TEST_F(UpdateCheck, VersionTestAgainstTheRunningVersion) {
    ASSERT_EQ(App::Instance()->ShortVersion(), "1.3.1");
    struct Row {
        std::string published;
        bool current;
    } rows[] = {
        {"1.3.1", true},  {"1.3.2", false},   {"1.4.0", false},   {"2.0.0", false},
        {"1.3.0", false}, {"1.2.9", false},   {"01.3.1", true},   {"1.3", false},
        {"1.3.1.7", true}, {" 1.3.1", true},  {"1.3.2\r\n", false}, {"", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("published \"" + row.published + "\"");
        alerts.clear();
        // answers holds the scripted replies to alerts. Cancel answers the offer, so no download
        // is opened.
        answers = {rb::AlertAnswer::Cancel};
        LoopbackServer server(LoopbackServer::Reply(Manifest(row.published)));
        PointUpdateCheckAt(server.URL());
        auto w = updateWindow::Instance();
        // By the time the window has closed, the alert has already been shown, so alerts can be
        // checked right away.
        ASSERT_TRUE(WaitFor([&] { return !w->IsOpen(); }));
        ASSERT_EQ(alerts.size(), 1u);
        const rb::ShownAlert& a = alerts[0].shown;
        EXPECT_FALSE(Bar(w)->Visible());
        if (row.current) {
            EXPECT_TRUE(a.IsMsgBox);
            EXPECT_EQ(a.Message, kCurrentMessage);
            EXPECT_EQ(alerts[0].updateLabel, "This version is current.");
        } else {
            EXPECT_FALSE(a.IsMsgBox);
            EXPECT_EQ(a.Title, "New version available!");
            // The published text is quoted as it stands.
            EXPECT_EQ(a.Message.rfind("Version " + row.published + " is now available. (You are using version 1.3.1.) ", 0),
                      0u)
                << a.Message;
        }
    }
}

// The rows show that "Yes" in any case means a free upgrade. An empty element, a missing element,
// or " Yes" with a leading blank means a paid upgrade, so the value is not trimmed.
TEST_F(UpdateCheck, TheOfferSpeaksOfAFreeOrAPaidUpgrade) {
    const std::string free =
        "Version 1.4.0 is now available. (You are using version 1.3.1.) This is a free upgrade. Would you like to "
        "automatically download this update (using your web browser)?";
    const std::string paid =
        "Version 1.4.0 is now available. (You are using version 1.3.1.) This is a paid upgrade. Would you like to "
        "automatically download the trial version (using your web browser)?";
    struct Row {
        std::string freeElement, message;
    } rows[] = {
        {"<Free>Yes</Free>", free}, {"<Free>yes</Free>", free}, {"<Free>No</Free>", paid},
        {"<Free></Free>", paid},    {"<Free> Yes</Free>", paid}, {"", paid},
    };
    // Markup, '&' and '\r' in the description must pass into the alert's Explanation unchanged.
    const std::string description = "Faster <b>lens</b> & fixes\rsecond line";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.freeElement);
        alerts.clear();
        answers = {rb::AlertAnswer::Cancel};
        LoopbackServer server(LoopbackServer::Reply(Manifest("1.4.0", row.freeElement, kDownload, description)));
        PointUpdateCheckAt(server.URL());
        auto w = updateWindow::Instance();
        ASSERT_TRUE(WaitFor([&] { return !w->IsOpen(); }));
        ASSERT_EQ(alerts.size(), 1u);
        const rb::ShownAlert& a = alerts[0].shown;
        EXPECT_EQ(a.Title, "New version available!");
        EXPECT_EQ(a.Message, row.message);
        EXPECT_EQ(a.Explanation, description);
        EXPECT_EQ(a.Icon, 3);
        EXPECT_EQ(a.ActionButton, "OK");
        EXPECT_EQ(a.CancelButton, "Cancel");
        EXPECT_EQ(a.AlternateActionButton, "Go to Website");
    }
}

// Each row answers the offer and checks what the check then does. Action opens the download
// address after the scheme is lowercased and blanks are escaped as %20. An address with a blank in
// the host is refused with a message. Addresses that are not web addresses, and an empty address,
// give the notWeb message instead.
TEST_F(UpdateCheck, TheOffersAnswers) {
    const std::string notWeb = "The download address of this update is not a web address, so it was not opened.";
    struct Row {
        const char* what;
        rb::AlertAnswer answer;
        std::string download;
        std::vector<std::string> opened;
        std::string message;  // a further message box, if any
    } rows[] = {
        {"cancel", rb::AlertAnswer::Cancel, kDownload, {}, ""},
        {"download", rb::AlertAnswer::Action, kDownload, {kDownload}, ""},
        {"https download", rb::AlertAnswer::Action, "HTTPS://dl.example.com/v", {"https://dl.example.com/v"}, ""},
        {"an address with blanks is escaped", rb::AlertAnswer::Action, "http://dl.example.com/vizorb 1.4.0.dmg",
         {"http://dl.example.com/vizorb%201.4.0.dmg"}, ""},
        {"an address that cannot be opened is refused", rb::AlertAnswer::Action, "http://dl example.com/v", {},
         "The address could not be opened."},
        {"a file address is not opened", rb::AlertAnswer::Action, "file:///etc/passwd", {}, notWeb},
        {"a mail address is not opened", rb::AlertAnswer::Action, "mailto:someone@example.com", {}, notWeb},
        {"no address", rb::AlertAnswer::Action, "", {}, notWeb},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        alerts.clear();
        opened.clear();
        answers = {row.answer};
        LoopbackServer server(LoopbackServer::Reply(Manifest("1.4.0", "<Free>No</Free>", row.download)));
        PointUpdateCheckAt(server.URL());
        auto w = updateWindow::Instance();
        ASSERT_TRUE(WaitFor([&] { return !w->IsOpen(); }));
        EXPECT_EQ(opened, row.opened);
        // Rows with a message expect a second message box after the offer.
        ASSERT_EQ(alerts.size(), row.message.empty() ? 1u : 2u);
        if (!row.message.empty()) {
            EXPECT_EQ(alerts[1].shown.Message, row.message);
        }
    }
}

// With the modal answerer removed, the alert goes through its on-screen path. The watcher presses
// Return as soon as the alert appears. A description of about 900000 characters and a version of
// 3002 characters must still fit a frame inside the screen with scrolling text and all three
// buttons inside it. Return must start the download.
TEST_F(UpdateCheck, TheRealOfferStaysOnTheScreenWithOutsideTextAndReturnDownloads) {
    std::vector<rb::AlertOnScreen> seen;
    rb::SetModalAnswererForTesting(nullptr);
    rb::SetAlertWatcherForTesting([&](const rb::AlertOnScreen& a) {
        seen.push_back(a);
        ASSERT_TRUE(rb::PressKeyForTesting(rb::TestKey::Return));
    });
    std::string description;
    while (description.size() < 900000) description += "Sharper lens. ";
    const std::string version = "1." + std::string(3000, '4');
    LoopbackServer server(LoopbackServer::Reply(Manifest(version, "<Free>Yes</Free>", kDownload, description)));
    PointUpdateCheckAt(server.URL());
    auto w = updateWindow::Instance();
    ASSERT_TRUE(WaitFor([&] { return !w->IsOpen(); }));
    // The watcher is removed before the checks because it captures the local seen by reference.
    rb::SetAlertWatcherForTesting(nullptr);
    ASSERT_EQ(seen.size(), 1u);
    const rb::AlertOnScreen& a = seen[0];
    EXPECT_TRUE(a.screen.Contains(a.frame));
    EXPECT_TRUE(a.textScrolls);
    ASSERT_EQ(a.buttons.size(), 3u);
    for (const auto& b : a.buttons) EXPECT_TRUE(a.frame.Contains(b.box)) << b.caption;
    EXPECT_EQ(a.text.rfind("Version 1.4444", 0), 0u);
    EXPECT_EQ(opened, std::vector<std::string>{kDownload});
}

// Go to Website opens the home page and leaves the window open with its label unchanged and its
// bar hidden. A later Cancel closes it with no further alert and no beep.
TEST_F(UpdateCheck, GoToWebsiteOpensTheHomePageAndLeavesTheWindowOpenUntilCancel) {
    answers = {rb::AlertAnswer::AlternateAction};
    LoopbackServer server(LoopbackServer::Reply(Manifest("1.4.0")));
    PointUpdateCheckAt(server.URL());
    auto w = updateWindow::Instance();
    ASSERT_TRUE(WaitFor([&] { return !alerts.empty(); }));
    RunEventsFor(0.05);
    EXPECT_EQ(opened, std::vector<std::string>{std::string("http://") + VIZORB_WEBSITE_HOST});
    ASSERT_TRUE(w->IsOpen());
    EXPECT_EQ(Label(w)->Text(), "Checking for updates...");
    EXPECT_FALSE(Bar(w)->Visible());
    w->ControlAs<rb::PushButton>("PushButton1")->Push();
    EXPECT_FALSE(w->IsOpen());
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(Beeps(), 0);
}

// Push returns only after the update window has closed, so the counts are final without any
// waiting. alerts[0].openWindows shows that only the update window was open when the alert
// appeared, so the version window had already closed.
TEST_F(UpdateCheck, CurrentVersionThroughTheVersionWindow) {
    LoopbackServer server(LoopbackServer::Reply(Manifest("1.3.1")));
    PointUpdateCheckAt(server.URL());
    auto button = selfTest::Instance()->ControlAs<rb::PushButton>("PushButton1");
    // Returns once the update window has closed.
    button->Push();
    EXPECT_EQ(server.Connections(), 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].shown.IsMsgBox);
    EXPECT_EQ(alerts[0].shown.Message, kCurrentMessage);
    EXPECT_EQ(alerts[0].updateLabel, "This version is current.");
    EXPECT_EQ(alerts[0].openWindows, std::vector<std::string>{"Update"});
    EXPECT_TRUE(rb::Window::OpenWindows().empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(Beeps(), 0);
}

// The refused connection gives one beep before the alert, and the message carries the socket's
// numeric code.
TEST_F(UpdateCheck, ARefusedConnectionBeepsOnceThenShowsTheCodeThenCloses) {
    // The fixture points the check at a refusing port.
    selfTest::Instance()->ControlAs<rb::PushButton>("PushButton1")->Push();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].shown.IsMsgBox);
    EXPECT_EQ(alerts[0].shown.Message,
              "There was a communication error with the website. Please try again later. (Code: 102)");
    EXPECT_EQ(alerts[0].beepsBefore, 1);
    EXPECT_EQ(alerts[0].openWindows, std::vector<std::string>{"Update"});
    EXPECT_EQ(Beeps(), 1);
    EXPECT_TRUE(rb::Window::OpenWindows().empty());
}

// hp_Error is called directly. The message must keep the minus sign, and the window must close.
// The window's own request to the fixture's refusing port must not add a second alert or another
// beep later.
TEST_F(UpdateCheck, TheErrorMessageShowsANegativeCodeWithItsSign) {
    auto w = updateWindow::Instance();
    w->hp_Error(-7);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].shown.Message,
              "There was a communication error with the website. Please try again later. (Code: -7)");
    EXPECT_FALSE(w->IsOpen());
    // The refused request of the window's own socket raises nothing any more.
    RunEventsFor(0.1);
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(Beeps(), 1);
}

// Both an empty body and a connection closed without data end the check silently, with no alert
// and no beep.
TEST_F(UpdateCheck, AnEmptyReplyClosesTheWindowWithoutAMessage) {
    struct Row {
        const char* what;
        std::string reply;
        LoopbackServer::Mode mode;
    } rows[] = {
        {"empty body", LoopbackServer::Reply(""), LoopbackServer::Mode::Reply},
        {"server accepts and closes", "", LoopbackServer::Mode::CloseAtOnce},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LoopbackServer server(row.reply, row.mode);
        PointUpdateCheckAt(server.URL());
        auto w = updateWindow::Instance();
        ASSERT_TRUE(WaitFor([&] { return !w->IsOpen(); }));
        RunEventsFor(0.05);
        EXPECT_EQ(server.Connections(), 1);
        EXPECT_TRUE(alerts.empty());
        EXPECT_EQ(Beeps(), 0);
    }
}

// The reply status is ignored. The body of the 404 reply is still read as a manifest and leads to
// the current-version message.
TEST_F(UpdateCheck, AnErrorStatusWithABodyIsReadAsAManifest) {
    LoopbackServer server(LoopbackServer::Reply(Manifest("1.3.1"), "404 Not Found"));
    PointUpdateCheckAt(server.URL());
    auto w = updateWindow::Instance();
    ASSERT_TRUE(WaitFor([&] { return !w->IsOpen(); }));
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].shown.Message, kCurrentMessage);
}

// Both ways of cancelling are tested while the server holds back its reply. After Release, the
// unchanged label and the empty alert list show that the reply was never handled.
TEST_F(UpdateCheck, CancelBeforeTheReplyEndsTheCheckAtOnce) {
    for (bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel button");
        LoopbackServer server(LoopbackServer::Reply(Manifest("1.3.1")), LoopbackServer::Mode::HoldThenReply);
        PointUpdateCheckAt(server.URL());
        auto w = updateWindow::Instance();
        ASSERT_TRUE(WaitFor([&] { return !server.LastRequest().empty(); }));
        if (closeBox) w->SimulateCloseBox();
        else w->ControlAs<rb::PushButton>("PushButton1")->Push();
        EXPECT_FALSE(w->IsOpen());
        server.Release();
        RunEventsFor(0.3);
        EXPECT_TRUE(alerts.empty());
        EXPECT_EQ(Beeps(), 0);
        EXPECT_EQ(Label(w)->Text(), "Checking for updates...");
        EXPECT_TRUE(rb::Window::OpenWindows().empty());
    }
}

// Opening the update window closes the version window and sends one request. Until the reply
// arrives, asking for the instance again returns the same window, and the server sees only one
// connection.
TEST_F(UpdateCheck, OpeningTheUpdateWindowStartsOneRequestAndClosesTheVersionWindow) {
    LoopbackServer server(LoopbackServer::Reply(Manifest("1.3.1")), LoopbackServer::Mode::HoldThenReply);
    PointUpdateCheckAt(server.URL());
    auto st = selfTest::Instance();
    auto w = updateWindow::Instance();
    EXPECT_FALSE(st->IsOpen());
    EXPECT_EQ(OpenCount<selfTest>(), 0);
    EXPECT_FALSE(w->automaticCheck);
    EXPECT_EQ(Bar(w)->Maximum(), 0);
    EXPECT_TRUE(Bar(w)->Visible());
    EXPECT_EQ(Label(w)->Text(), "Checking for updates...");
    ExpectFixedWindow(*w, "Update", 300, 120, true);
    EXPECT_EQ(w->Properties().Frame, 1);
    auto cancel = w->ControlAs<rb::PushButton>("PushButton1");
    EXPECT_EQ(cancel->Caption(), "Cancel");
    EXPECT_TRUE(cancel->Default());
    EXPECT_TRUE(cancel->Cancel());
    ASSERT_TRUE(WaitFor([&] { return !server.LastRequest().empty(); }));
    EXPECT_EQ(server.LastRequest().rfind("GET /Updates/vizorb.xml HTTP/1.0\r\n", 0), 0u);
    // The same window while it is open: no second request.
    EXPECT_EQ(updateWindow::Instance(), w);
    server.Release();
    ASSERT_TRUE(WaitFor([&] { return !w->IsOpen(); }));
    EXPECT_EQ(server.Connections(), 1);
}

// Once the first window has closed, Instance creates a new window that sends its own request.
// Setting automaticCheck on the first window does not carry over to the second.
TEST_F(UpdateCheck, TwoChecksInARowAreTwoWindowsAndTwoRequests) {
    LoopbackServer server(LoopbackServer::Reply(Manifest("1.3.1")));
    PointUpdateCheckAt(server.URL());
    auto first = updateWindow::Instance();
    ASSERT_TRUE(WaitFor([&] { return !first->IsOpen(); }));
    first->automaticCheck = true;
    auto second = updateWindow::Instance();
    EXPECT_NE(second, first);
    EXPECT_FALSE(second->automaticCheck);
    ASSERT_TRUE(WaitFor([&] { return !second->IsOpen(); }));
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(alerts.size(), 2u);
}

}  // namespace
