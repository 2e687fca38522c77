#include "rbframework/Runtime.h"

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

#include "rbframework/Application.h"
#include "rbframework/ThreadKilled.h"

namespace rb {

namespace {

std::unique_ptr<QApplication> g_app;
int g_reported = 0;
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    char b = 1;
    ssize_t n = ::write(g_signalPipe[1], &b, 1);
    (void)n;
}

// Qt aborts when it cannot reach the display; find out first and say so.
bool displayReachable(std::string& why) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string(platform) != "xcb" && std::string(platform).rfind("xcb:", 0) != 0) return true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        why = "no X display: DISPLAY is not set";
        return false;
    }
    xcb_connection_t* c = xcb_connect(display, nullptr);
    bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    if (!ok) why = std::string("cannot open X display \"") + display + "\"";
    return ok;
}

}  // namespace

bool StartRuntime(int& argc, char** argv) {
    if (g_app) return true;
    std::string why;
    if (!displayReachable(why)) {
        std::cerr << "vizorb: " << why << "\n";
        return false;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    g_app = std::make_unique<QApplication>(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vizorb"));
    QApplication::setQuitOnLastWindowClosed(false);

    // SIGTERM, SIGINT and the end of the desktop session quit through Quit,
    // so that the application's Close still runs.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, g_app.get());
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char b;
            ssize_t n = ::read(g_signalPipe[0], &b, 1);
            (void)n;
            Quit(0);
        });
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }
    QObject::connect(g_app.get(), &QGuiApplication::commitDataRequest, [](QSessionManager&) { Quit(0); });
    return true;
}

int StopRuntime() {
    g_app.reset();
    return 0;
}

bool RuntimeStarted() { return static_cast<bool>(g_app); }

std::string ExecutableFolder() {
    char buf[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    buf[n] = '\0';
    return std::filesystem::path(buf).parent_path().string();
}

std::string PluginFolder() {
    return (std::filesystem::path(ExecutableFolder()) / ".." / "lib" / "vizorb").lexically_normal().string();
}

void Guard(const char* handlerName, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const ThreadKilled&) {
        throw;  // a killed run unwinds to its start
    } catch (const std::exception& e) {
        ++g_reported;
        std::cerr << "vizorb: unhandled exception in " << handlerName << ": " << e.what() << "\n";
    } catch (...) {
        ++g_reported;
        std::cerr << "vizorb: unhandled exception in " << handlerName << "\n";
    }
}

int ReportedExceptionCount() { return g_reported; }

}  // namespace rb
