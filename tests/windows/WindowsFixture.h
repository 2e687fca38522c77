// A registered App, the desktop's alerts and web links answered through the
// framework's seams, and no window left open afterwards. The update check
// points at a refusing loopback port unless a test points it elsewhere.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <typeindex>
#include <vector>

#include "LoopbackServer.h"
#include "WaitFor.h"
#include "rbframework/Application.h"
#include "rbframework/Controls.h"
#include "rbframework/System.h"
#include "rbframework/Testing.h"
#include "rbframework/Window.h"
#include "shell/App.h"
#include "windows/updateWindow.h"

class WindowsFixture : public ::testing::Test {
protected:
    struct Alert {
        rb::ShownAlert shown;
        int beepsBefore;                       // beeps sounded when it was shown
        std::vector<std::string> openWindows;  // titles of the open windows then
        std::string updateLabel;               // the open update window's label then
    };

    void SetUp() override {
        if (!App::Instance()) rb::Application::Register(rb::New<App>());
        rb::SetURLOpenerForTesting([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
        rb::SetModalAnswererForTesting([this](const rb::ShownAlert& a) {
            std::string label;
            if (auto w = rb::Cast<updateWindow>(rb::Window::FindOpen(typeid(updateWindow))))
                label = w->ControlAs<rb::StaticText>("StaticText1")->Text();
            alerts.push_back({a, rb::BeepCount() - beepsAtStart, OpenWindowNames(), label});
            if (answers.empty()) return rb::AlertAnswer::Action;
            rb::AlertAnswer next = answers.front();
            answers.pop_front();
            return next;
        });
        setenv("VIZORB_UPDATE_URL", refusing.URL().c_str(), 1);
        beepsAtStart = rb::BeepCount();
    }

    void TearDown() override {
        for (auto& w : rb::Window::OpenWindows()) w->Close();
        RunEventsFor(0.01);
        unsetenv("VIZORB_UPDATE_URL");
        rb::SetModalAnswererForTesting(nullptr);
        rb::SetURLOpenerForTesting(nullptr);
        rb::Application::Unregister();
    }

    void PointUpdateCheckAt(const std::string& url) { setenv("VIZORB_UPDATE_URL", url.c_str(), 1); }

    int Beeps() const { return rb::BeepCount() - beepsAtStart; }

    template <class W>
    int OpenCount() const {
        int n = 0;
        for (const auto& w : rb::Window::OpenWindows())
            if (std::type_index(typeid(*w)) == std::type_index(typeid(W))) ++n;
        return n;
    }

    // A fixed-size window with a close button and no maximise button.
    static void ExpectFixedWindow(const rb::Window& w, const std::string& title, int width, int height,
                                  bool minimizeButton) {
        EXPECT_EQ(w.Title(), title);
        EXPECT_EQ(w.Width(), width);
        EXPECT_EQ(w.Height(), height);
        EXPECT_TRUE(w.Properties().CloseButton);
        EXPECT_EQ(w.Properties().MinimizeButton, minimizeButton);
        EXPECT_FALSE(w.Properties().MaximizeButton);
        EXPECT_FALSE(w.Properties().Resizeable);
    }

    static std::vector<std::string> OpenWindowNames() {
        std::vector<std::string> names;
        for (const auto& w : rb::Window::OpenWindows()) names.push_back(w->Title());
        return names;
    }

    RefusingPort refusing;
    std::vector<std::string> opened;
    std::vector<Alert> alerts;
    std::deque<rb::AlertAnswer> answers;
    int beepsAtStart = 0;
};
