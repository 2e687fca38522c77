// Test harness: a private Xvfb server with a known root picture, pixel
// read-back, pointer driving through xdotool, and the real vizorb started
// against it. Every end-to-end test uses this.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

class XvfbServer {
public:
    // Whether the server resets, dropping everything its clients made,
    // whenever its last client leaves: Xvfb's own default, and a bare X
    // server's under xinit. Never is -noreset.
    enum class Reset { Never, WhenLastClientLeaves };
    // Which display number the server takes. FirstFree: the lowest free
    // one, as Xvfb picks it. Apart: one far above those, that no later
    // server of this test program takes again, so that a client still on
    // its way to a server that has ended finds no server at all rather
    // than the next one to take the number (another test's, running
    // alongside).
    enum class Number { FirstFree, Apart };

    // Starts Xvfb on a free display number with -noreset, waits until it
    // accepts connections. Throws std::runtime_error when it cannot. The
    // root picture and Grab work at the TrueColor depths 16, 24 and 30.
    explicit XvfbServer(int width = 1280, int height = 1024, int depth = 24);
    // The same with more arguments for Xvfb (for example "-extension",
    // "Composite": a server without it has no visual with alpha, and keeps
    // no window's pixels off screen). A server that resets is not connected
    // to here: the first client to come is the first it has.
    XvfbServer(int width, int height, int depth, const std::vector<std::string>& extraArgs,
               Reset reset = Reset::Never, Number number = Number::FirstFree);
    ~XvfbServer();  // ends the server (and any process started through it)
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& Display() const { return display_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The known root picture: a pattern whose every pixel can be computed
    // (PatternAt), painted as the root window's background.
    void PaintRootPattern();
    static std::uint32_t PatternAt(int x, int y);  // 0x00RRGGBB
    // The root picture's pixel as Grab reads it back at this server's depth:
    // PatternAt cut to the depth's channel bits (PatternAt itself at 24 and 30).
    std::uint32_t ScreenPatternAt(int x, int y) const;
    // The 8-bit distance between neighbouring levels of the coarsest colour
    // channel: 1 at depths 24 and 30, 8 at depth 16 (5-bit red and blue).
    int ChannelStep() const;

    // Screen pixels (0x00RRGGBB, each channel widened to 8 bits), row by row.
    std::vector<std::uint32_t> Grab(int x, int y, int w, int h) const;
    std::uint32_t Pixel(int x, int y) const;
    // Saves the whole screen (or a part) as a PPM/PNG file (by extension).
    void SaveScreenshot(const std::string& path) const;

    // Runs a shell command with DISPLAY set to this server; returns its exit status.
    int Run(const std::string& command) const;
    // Pointer via XTest.
    void MoveMouse(int x, int y) const;
    void MouseDown(int button = 1) const;
    void MouseUp(int button = 1) const;
    void Click(int x, int y, int button = 1) const;
    // Press at (x0, y0), move in steps to (x1, y1), release.
    void Drag(int x0, int y0, int x1, int y1, int steps = 10) const;
    // Asks every top-level window titled `title` to close, as a window
    // manager's close button does (WM_DELETE_WINDOW); false when none is found.
    bool CloseWindow(const std::string& title) const;

private:
    int number_ = -1;
    pid_t pid_ = -1;
    std::string display_;
    int width_, height_;
    std::uint32_t masks_[3] = {0xFF0000, 0xFF00, 0xFF};  // the root visual's red, green and blue
};

// A client of the server that owns a selection (for example _NET_WM_CM_S0,
// which says that a compositing manager runs) for as long as it lives.
class SelectionOwner {
public:
    SelectionOwner(const XvfbServer& x, const std::string& selection);
    ~SelectionOwner();
    SelectionOwner(const SelectionOwner&) = delete;
    SelectionOwner& operator=(const SelectionOwner&) = delete;

private:
    void* connection_ = nullptr;
};

// A compositing manager (a command such as "xcompmgr" or "picom
// --backend xrender") running on the server; started when made, ready once
// it owns _NET_WM_CM_S0 (throws std::runtime_error when it never does),
// ended when destroyed or by Stop (with SIGTERM, or the signal given), which
// waits until the selection is free.
class CompositorProcess {
public:
    CompositorProcess(const XvfbServer& x, const std::string& command);
    ~CompositorProcess();
    CompositorProcess(const CompositorProcess&) = delete;
    CompositorProcess& operator=(const CompositorProcess&) = delete;
    void Stop(int signal = 15);

private:
    const XvfbServer& x_;
    pid_t pid_ = -1;
};

// The real vizorb program started against a display with its own
// XDG_CONFIG_HOME; ended (SIGTERM, then SIGKILL) when destroyed. program:
// a copy of it elsewhere ("" for the built one).
class VizorbProcess {
public:
    VizorbProcess(const XvfbServer& x, const std::string& configHome,
                  const std::map<std::string, std::string>& extraEnv = {}, const std::string& program = "");
    ~VizorbProcess();
    pid_t Pid() const { return pid_; }
    // Sends a signal; Wait returns the exit status (or 128 + signal), -1 on timeout.
    void Signal(int sig) const;
    int Wait(double timeoutSeconds = 10.0);
    bool Running();
    // Standard error collected so far.
    std::string Stderr() const;

private:
    pid_t pid_ = -1;
    std::string errPath_;
    bool reaped_ = false;
    int status_ = -1;
};

// The VizorbProcesses started from now on run as this user and its group (a
// root test meeting folders that another user cannot write); 0 as the test.
// As another user, the built program runs from a copy of it and its
// plug-ins that every user may reach, wherever the build tree lies.
void RunVizorbAs(uid_t uid);

// The lines of a standard error that Vizorb itself wrote, those that begin
// "vizorb:", in order (the runtime and the libraries may write lines of
// their own).
std::vector<std::string> VizorbLines(const std::string& err);

// Saves the screen of an X display as a PNG file; false when it cannot.
bool SaveDisplayScreenshot(const std::string& display, const std::string& path);

// Path of the built program (bin/vizorb in the build tree).
std::string VizorbPath();
// A fresh temporary folder, removed by the caller with RemoveTree.
std::string MakeTempDir(const std::string& prefix = "vizorb-test");
void RemoveTree(const std::string& path);
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

// Polls cond every 20 ms until it is true or timeout seconds have passed.
template <class F>
bool WaitFor(F cond, double timeoutSeconds = 10.0);

}  // namespace testsupport

#include <chrono>
#include <thread>
template <class F>
bool testsupport::WaitFor(F cond, double timeoutSeconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return cond();
}
