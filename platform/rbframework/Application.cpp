#include "rbframework/Application.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "rbframework/Runtime.h"

namespace rb {

namespace {
Ref<Application>& current() {
    static Ref<Application> app;
    return app;
}
bool g_quitting = false;
bool g_loopEnded = false;
int g_exitCode = 0;
bool g_loopRunning = false;

// A library that meets a fatal error calls exit(1): Qt's and Xlib's X layers
// do when the connection to the X server breaks. The event loop is still
// running then, somewhere down the stack, and the exit handlers would destroy
// the application and its windows under it. exit() ends the calling thread's
// thread_local objects before it runs any exit handler, so this one, made on
// the event loop's thread, ends such an exit at once, with status 1.
// Nothing is saved on that road: every save replaces the settings file
// whole, so it stays as the last save left it.
struct ExitDuringLoop {
    ~ExitDuringLoop() {
        if (!g_loopRunning) return;  // the ordinary exit, after the loop
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(1);
    }
};
thread_local ExitDuringLoop t_exitDuringLoop;
}  // namespace

Application::Application() = default;
Application::~Application() = default;

void Application::SetMenuBar(const Ref<rb::MenuBar>& bar) { menuBar_ = bar; }

void Application::AddMenuHandler(const std::string& itemName, std::function<bool()> handler) {
    handlers_[itemName] = std::move(handler);
}

bool Application::HasMenuHandler(const std::string& itemName) const { return handlers_.count(itemName) != 0; }

bool Application::ChooseMenuItem(const std::string& itemName) {
    auto it = handlers_.find(itemName);
    if (it == handlers_.end()) return false;
    auto handler = it->second;
    auto self = RefTo(this);
    Guard(("App." + itemName + "_Action").c_str(), [&] { handler(); });
    return true;
}

std::int32_t Application::MajorVersion() const { return VIZORB_VERSION_MAJOR; }
std::int32_t Application::MinorVersion() const { return VIZORB_VERSION_MINOR; }
std::int32_t Application::BugVersion() const { return VIZORB_VERSION_PATCH; }
std::string Application::ShortVersion() const {
    return std::to_string(VIZORB_VERSION_MAJOR) + "." + std::to_string(VIZORB_VERSION_MINOR) + "." +
           std::to_string(VIZORB_VERSION_PATCH);
}
std::string Application::LongVersion() const { return VIZORB_LONG_VERSION; }

Ref<Application> Application::Current() { return current(); }
void Application::Register(const Ref<Application>& app) { current() = app; }
void Application::Unregister() { current().reset(); }

int RunEventLoop() {
    if (g_quitting) return g_exitCode;
    QTimer::singleShot(0, [] {
        if (auto app = Application::Current()) Guard("App.Open", [&] { app->Event_Open(); });
    });
    (void)&t_exitDuringLoop;  // made now, on the loop's thread
    g_loopRunning = true;
    int rc = QCoreApplication::exec();
    g_loopRunning = false;
    g_loopEnded = true;
    return g_quitting ? g_exitCode : rc;
}

void Quit(int code) {
    if (!g_quitting) {
        g_quitting = true;
        g_exitCode = code;
        if (auto app = Application::Current()) Guard("App.Close", [&] { app->Event_Close(); });
    } else if (g_exitCode == 0) {
        // A failure met while closing (the Close handler's own Quit) makes
        // the exit a failure.
        g_exitCode = code;
    }
    if (QCoreApplication::instance()) QCoreApplication::exit(g_exitCode);
}

bool Quitting() { return g_quitting; }

}  // namespace rb
