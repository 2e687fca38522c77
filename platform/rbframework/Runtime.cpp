#include "rbframework/Runtime.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

const char* visualClassName(std::uint8_t c) {
    switch (c) {
        case XCB_VISUAL_CLASS_STATIC_GRAY: return "StaticGray";
        case XCB_VISUAL_CLASS_GRAY_SCALE: return "GrayScale";
        case XCB_VISUAL_CLASS_STATIC_COLOR: return "StaticColor";
        case XCB_VISUAL_CLASS_PSEUDO_COLOR: return "PseudoColor";
        case XCB_VISUAL_CLASS_TRUE_COLOR: return "TrueColor";
        case XCB_VISUAL_CLASS_DIRECT_COLOR: return "DirectColor";
        default: return "unknown";
    }
}

// Whether windows can be painted on this screen. Qt paints into images of
// 15 bits or more per pixel with red, green and blue in fields of their own;
// a screen whose pixels are indexes into a colour map (an 8-bit PseudoColor
// screen, say) gives it no paint engine, and the first window it paints
// crashes. Such a screen is refused before any window exists.
bool screenDrawable(xcb_connection_t* c, int screenNumber, const std::string& display, std::string& why) {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return true;  // Qt itself reports a screen that is not there
    const xcb_screen_t* screen = it.data;
    std::uint8_t visualClass = XCB_VISUAL_CLASS_TRUE_COLOR;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == screen->root_visual) visualClass = v.data->_class;
    const bool decomposed =
        visualClass == XCB_VISUAL_CLASS_TRUE_COLOR || visualClass == XCB_VISUAL_CLASS_DIRECT_COLOR;
    if (decomposed && screen->root_depth >= 15) return true;
    why = "cannot draw on display \"" + display + "\": its screen is " + visualClassName(visualClass) +
          " at depth " + std::to_string(screen->root_depth) +
          ", and Vizorb needs a TrueColor screen of depth 15 or more";
    return false;
}

using XConnection = std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)>;

std::string CannotOpen(const std::string& display) { return "cannot open X display \"" + display + "\""; }

// Qt aborts when it cannot reach the display, and crashes on a screen it
// cannot paint on; find out first and say so. The connection of the check
// is handed back open (when there is one): closed before Qt has made its
// own, it would be the server's last client, and a server that resets when
// its last client leaves (Xvfb's default, or xinit with Vizorb alone) would
// drop Qt's connection half made.
bool displayUsable(std::string& why, std::string& display, XConnection& kept) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string(platform) != "xcb" && std::string(platform).rfind("xcb:", 0) != 0) return true;
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        why = "no X display: DISPLAY is not set";
        return false;
    }
    display = name;
    int screenNumber = 0;
    XConnection c(xcb_connect(name, &screenNumber), &xcb_disconnect);
    bool ok = !xcb_connection_has_error(c.get());
    if (!ok) why = CannotOpen(display);
    else ok = screenDrawable(c.get(), screenNumber, display, why);
    if (ok) kept = std::move(c);
    return ok;
}

// While Qt connects to the X server and sets up its screens, its messages
// are held here. A fatal one (the server gone in the middle, say) ends the
// program with its own line and status 1 in place of Qt's lines and an
// abort; otherwise the held ones are passed on once Qt is up.
struct HeldMessage {
    QtMsgType type;
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};
std::string g_lostLine;  // "vizorb: cannot open X display ..." for the display being connected to
std::mutex g_heldLock;  // Qt's event reader thread may write too
std::vector<HeldMessage> g_held;

[[noreturn]] void EndAsLost() {
    ssize_t n = ::write(STDERR_FILENO, g_lostLine.data(), g_lostLine.size());
    (void)n;
    ::_exit(1);
}

void HoldDuringConnect(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) EndAsLost();
    std::lock_guard<std::mutex> g(g_heldLock);
    g_held.push_back({type, context.file, context.line, context.function, context.category, text});
}

// Qt does not check every reply while it connects and sets up its screens:
// when the server goes in the middle of it, Qt can read through a null
// pointer. The connection of the display check is still open then, and its
// end reads as closed once the server is gone; such a fault is said as any
// other display that cannot be opened. Any other fault goes on to the
// handler there was before: it is put back, and the faulting instruction
// runs again.
int g_checkFd = -1;
struct sigaction g_faultBefore {};

bool ServerGone(int fd) {
    // A server that ends closes its clients one after another, and Qt's
    // connection may have been the first: wait a little for this one.
    pollfd p{fd, POLLIN, 0};
    int ready;
    do ready = ::poll(&p, 1, 1000);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    char b;
    const ssize_t n = ::recv(fd, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE));
}

void FaultWhileConnecting(int) {
    const int saved = errno;
    if (g_checkFd >= 0 && ServerGone(g_checkFd)) EndAsLost();
    ::sigaction(SIGSEGV, &g_faultBefore, nullptr);
    errno = saved;
}

}  // namespace

bool StartRuntime(int& argc, char** argv) {
    if (g_app) return true;
    // A write to a connection whose other end is gone (the X server, an
    // HTTP server, a closed standard error) fails with EPIPE and is handled
    // where it happens; the signal would end the program on the spot. Qt
    // ignores it too once it starts a process, and resets it in the child.
    ::signal(SIGPIPE, SIG_IGN);
    std::string why, display;
    XConnection check(nullptr, &xcb_disconnect);
    if (!displayUsable(why, display, check)) {
        std::cerr << "vizorb: " << why << "\n";
        return false;
    }
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "xcb", 1);
    if (check) {
        g_lostLine = "vizorb: " + CannotOpen(display) + "\n";
        g_checkFd = xcb_get_file_descriptor(check.get());
        struct sigaction onFault {};
        onFault.sa_handler = FaultWhileConnecting;
        sigemptyset(&onFault.sa_mask);
        ::sigaction(SIGSEGV, &onFault, &g_faultBefore);
        const QtMessageHandler previous = qInstallMessageHandler(&HoldDuringConnect);
        g_app = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler(previous);
        ::sigaction(SIGSEGV, &g_faultBefore, nullptr);
        g_checkFd = -1;
        std::vector<HeldMessage> held;
        {
            std::lock_guard<std::mutex> g(g_heldLock);
            held.swap(g_held);
        }
        for (const HeldMessage& m : held)
            previous(m.type, QMessageLogContext(m.file, m.line, m.function, m.category), m.text);
        check.reset();  // Qt's connection is made
    } else {
        g_app = std::make_unique<QApplication>(argc, argv);
    }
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
