#include "rbframework/Application.h"

#include <QCoreApplication>
#include <QTimer>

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
    int rc = QCoreApplication::exec();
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
