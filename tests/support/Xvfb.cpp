/*
 * Runs the test suite's own Xvfb server as a child process and talks to it over XCB, one short
 * connection per call, to paint a computable pattern on the root window and read pixels back.
 * Pixel values pass through RootFormat, so encodePixel and decodePixel convert between 0x00RRGGBB
 * and the root visual's channel masks at depths such as 16, 24 and 30. The same file starts helper
 * processes against the server: a compositing manager watched through the _NET_WM_CM_S0 selection,
 * and vizorb itself, optionally under another user from a copy every user can reach. Pointer input
 * goes through xdotool via Run.
 */
#include "Xvfb.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

// Returns null when the display cannot be reached; otherwise the connection and, through screen,
// the first root screen. A failed xcb_connect still returns an object, which is why it is
// disconnected before null is returned.
xcb_connection_t* connectTo(const std::string& display, xcb_screen_t** screen) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    return c;
}

// The atom of that name; XCB_ATOM_NONE when the server gives none.
xcb_atom_t atomNamed(xcb_connection_t* c, const char* name) {
    // only_if_exists is 0, so the server creates the atom when it is new; the reply is null only
    // when the request fails.
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(r);
    return a;
}

// How the screen's pixels are laid out: the root visual's channel masks (8
// bits each unless it is a TrueColor visual) and the bytes per pixel of an
// image at the root depth.
struct RootFormat {
    // The defaults are used when the root visual reports no masks or no pixmap format matches the
    // root depth.
    std::uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
    int bytesPerPixel = 4;
    int scanlinePad = 32;
    bool msbFirst = false;
};

// Only the root visual with all three masks non-zero replaces the defaults. Bytes per pixel come
// from the pixmap format of the root depth: 32 bits at depth 24 gives 4, 16 bits at depth 16 gives
// 2.
RootFormat rootFormat(xcb_connection_t* c, const xcb_screen_t* s) {
    RootFormat f;
    for (auto d = xcb_screen_allowed_depths_iterator(s); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == s->root_visual && v.data->red_mask && v.data->green_mask && v.data->blue_mask) {
                f.masks[0] = v.data->red_mask;
                f.masks[1] = v.data->green_mask;
                f.masks[2] = v.data->blue_mask;
            }
    const xcb_setup_t* setup = xcb_get_setup(c);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == s->root_depth) {
            f.bytesPerPixel = it.data->bits_per_pixel / 8;
            f.scanlinePad = it.data->scanline_pad;
        }
    f.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    return f;
}

// 0x00RRGGBB as a pixel value of the masks (each channel rounded to the
// nearest level), and a pixel value as 0x00RRGGBB (each level widened to 8
// bits, rounded).
std::uint32_t encodePixel(std::uint32_t rgb, const std::uint32_t (&masks)[3]) {
    // Worked case with a 5-bit red mask 0xF800: shift 11, top 31, red 200 gives (200*31+127)/255 =
    // 24, placed as 24 << 11.
    std::uint32_t out = 0;
    for (int i = 0; i < 3; ++i) {
        const int shift = std::countr_zero(masks[i]);
        // Channel i is taken from bit 16, 8 or 0 of rgb, so i = 0, 1, 2 are red, green and blue,
        // in the order of masks.
        const std::uint32_t top = masks[i] >> shift, v = rgb >> (16 - 8 * i) & 255;
        out |= (v * top + 127) / 255 << shift;
    }
    return out;
}
// Inverse of encodePixel; the level 24 from a 5-bit mask becomes (24*255+15)/31 = 197, so red 200
// reads back as 197 at depth 16.
std::uint32_t decodePixel(std::uint32_t pixel, const std::uint32_t (&masks)[3]) {
    std::uint32_t out = 0;
    for (std::uint32_t mask : masks) {
        const int shift = std::countr_zero(mask);
        const std::uint32_t top = mask >> shift;
        // Each channel is shifted in after the previous one, so the three masks yield 0xRRGGBB in
        // that order.
        out = out << 8 | (((pixel & mask) >> shift) * 255 + top / 2) / top;
    }
    return out;
}

// Screen pixels (0x00RRGGBB) of the root window, row by row; zeros where
// the server gives none.
std::vector<std::uint32_t> readRoot(xcb_connection_t* c, const xcb_screen_t* s, int x, int y, int w, int h) {
    // A plane mask of ~0u asks for every bit plane. The result always has w*h entries, so callers
    // can index it even when the server returns nothing.
    const RootFormat f = rootFormat(c, s);
    std::vector<std::uint32_t> out(static_cast<size_t>(w) * h, 0);
    xcb_get_image_reply_t* r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                         static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u),
        nullptr);
    if (!r) return out;
    const std::uint8_t* data = xcb_get_image_data(r);
    // The row length is taken from the reply itself, so padding at the end of each row is skipped
    // rather than computed.
    const int stride = h > 0 ? xcb_get_image_data_length(r) / h : 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w && (col + 1) * f.bytesPerPixel <= stride; ++col) {
            const std::uint8_t* p = data + static_cast<size_t>(row) * stride + static_cast<size_t>(col) * f.bytesPerPixel;
            std::uint32_t v = 0;
            // Bytes are assembled least significant first; with MSB-first image order the byte
            // positions are read in reverse.
            for (int i = 0; i < f.bytesPerPixel; ++i) v |= std::uint32_t{p[f.msbFirst ? f.bytesPerPixel - 1 - i : i]} << 8 * i;
            out[static_cast<size_t>(row) * w + col] = decodePixel(v, f.masks);
        }
    free(r);
    return out;
}

// Wraps s in single quotes for /bin/sh; each quote inside becomes '\'' so that it's turns into
// 'it'\''s'.
std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char ch : s) {
        if (ch == '\'') out += "'\\''";
        else out += ch;
    }
    return out + "'";
}

}  // namespace

// Delegates with no extra arguments, Reset::Never and the lowest free display number.
XvfbServer::XvfbServer(int width, int height, int depth) : XvfbServer(width, height, depth, {}) {}

XvfbServer::XvfbServer(int width, int height, int depth, const std::vector<std::string>& extraArgs, Reset reset,
                       Number number)
    : width_(width), height_(height) {
    // Numbers apart: a block of its own for each test program, far above
    // the few dozen that servers started side by side take; one that is
    // taken after all is passed over.
    static std::atomic<int> nextApart{2000 + static_cast<int>(getpid() % 400) * 128};
    // num stays empty until a server reports its display number; that ends the loop, and an empty
    // num after all attempts means failure.
    std::string num;
    // Apart tries up to 20 numbers, each taken from the shared counter so no later server in this
    // program reuses it; with pid 1234 the block starts at 2000 + 34*128 = 6352. FirstFree makes a
    // single attempt and lets Xvfb choose.
    for (int attempt = 0; num.empty() && attempt < (number == Number::Apart ? 20 : 1); ++attempt) {
        const std::string wanted = number == Number::Apart ? ":" + std::to_string(nextApart++) : "";
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        // Child: the server gets a process group of its own, so signals sent to the test program's
        // group do not reach it, and all its output is discarded.
        if (pid_ == 0) {
            close(fds[0]);
            setpgid(0, 0);
            int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::string fd = std::to_string(fds[1]);
            std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
            // Every string pointed to here lives until execvp, because the child either execs or
            // exits right after.
            std::vector<const char*> argv = {"Xvfb"};
            if (!wanted.empty()) argv.push_back(wanted.c_str());
            for (const char* a : {"-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                                  "+extension", "RANDR", "-ac"})
                argv.push_back(a);
            if (reset == Reset::Never) argv.push_back("-noreset");
            for (const auto& a : extraArgs) argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execvp("Xvfb", const_cast<char* const*>(argv.data()));
            // Reached only when execvp fails; the pipe's write end then closes with the child,
            // which the parent sees as end of file.
            _exit(127);
        }
        // The parent must close its write end too, otherwise read would never see end of file when
        // the child dies without writing.
        close(fds[1]);
        char ch;
        // Xvfb writes its display number followed by a newline once it is ready.
        while (read(fds[0], &ch, 1) == 1 && ch != '\n') num += ch;
        close(fds[0]);
        // No number means the server did not come up on this attempt; it is killed and reaped
        // before the next attempt so no process is left behind.
        if (num.empty()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    if (num.empty()) throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    number_ = std::atoi(num.c_str());
    display_ = ":" + num;
    if (reset != Reset::Never) return;  // a client of ours leaving would reset the server
    // A server that resets keeps the default 8-bit masks, so ScreenPatternAt and ChannelStep then
    // assume depth 24.
    xcb_screen_t* s = nullptr;
    if (xcb_connection_t* c = connectTo(display_, &s)) {
        const RootFormat f = rootFormat(c, s);
        std::copy(std::begin(f.masks), std::end(f.masks), masks_);
        xcb_disconnect(c);
    }
}

// Gives the server up to 100 polls of 20 ms, two seconds, to exit on SIGTERM, then kills it and
// reaps it.
XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            usleep(20000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Example: (100, 70) gives red 300&255 = 44, green 350&255 = 94, blue 40+24 = 64, so 0x2C5E40.
std::uint32_t XvfbServer::PatternAt(int x, int y) {
    // Every pixel differs from its neighbours and is computable: red follows
    // x, green follows y, blue mixes the coarse position.
    std::uint32_t r = static_cast<std::uint32_t>(x * 3) & 255;
    std::uint32_t g = static_cast<std::uint32_t>(y * 5) & 255;
    std::uint32_t b = static_cast<std::uint32_t>((x / 64) * 40 + (y / 64) * 24) & 255;
    return (r << 16) | (g << 8) | b;
}

// Rounds the pattern through the server's masks exactly as PaintRootPattern and Grab do, so
// comparisons with grabbed pixels are exact at every supported depth.
std::uint32_t XvfbServer::ScreenPatternAt(int x, int y) const {
    return decodePixel(encodePixel(PatternAt(x, y), masks_), masks_);
}

int XvfbServer::ChannelStep() const {
    int step = 1;
    // A 5-bit mask gives 256 >> 5 = 8; 8-bit gives 1; a 10-bit mask shifts to 0 and the floor of 1
    // applies.
    for (std::uint32_t mask : masks_) step = std::max(step, 256 >> std::popcount(mask));
    return step;
}

// The connection is kept open for the object's life; the selection stays owned while its 1x1
// input-only window exists, and ends on disconnect.
SelectionOwner::SelectionOwner(const XvfbServer& x, const std::string& selection) {
    xcb_screen_t* s = nullptr;
    xcb_connection_t* c = connectTo(x.Display(), &s);
    if (!c) throw std::runtime_error("cannot connect to " + x.Display());
    connection_ = c;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, s->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t a = atomNamed(c, selection.c_str());
    if (a == XCB_ATOM_NONE) throw std::runtime_error("cannot name the selection " + selection);
    xcb_set_selection_owner(c, w, a, XCB_CURRENT_TIME);
    // The round trip makes the ownership take effect on the server before the constructor returns.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

SelectionOwner::~SelectionOwner() { xcb_disconnect(static_cast<xcb_connection_t*>(connection_)); }

namespace {

// Whether some client owns the selection _NET_WM_CM_S0 on the server.
bool compositorOwnsScreen0(const std::string& display) {
    xcb_screen_t* s = nullptr;
    xcb_connection_t* c = connectTo(display, &s);
    if (!c) return false;
    bool owned = false;
    if (const xcb_atom_t a = atomNamed(c, "_NET_WM_CM_S0"); a != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t* r = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr);
        owned = r && r->owner != XCB_NONE;
        free(r);
    }
    xcb_disconnect(c);
    return owned;
}

}  // namespace

// The compositor's output is discarded and its standard input is inherited.
CompositorProcess::CompositorProcess(const XvfbServer& x, const std::string& command) : x_(x) {
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        setenv("DISPLAY", x.Display().c_str(), 1);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // exec replaces the shell, so pid_ is the compositor itself and Stop's signals reach it
        // directly.
        execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    bool exited = false;
    // exited is sticky: once waitpid has reaped the child, a second call would not report it
    // again. The wait ends on exit or on selection ownership, within the default ten seconds.
    const bool ready = WaitFor([&] {
        exited = exited || waitpid(pid_, nullptr, WNOHANG) == pid_;
        return exited || compositorOwnsScreen0(x_.Display());
    });
    // A reaped pid is cleared so Stop does not signal a number that may now belong to another
    // process.
    if (exited) pid_ = -1;
    if (!ready || exited) {
        Stop();
        throw std::runtime_error("the compositing manager \"" + command + "\" did not start");
    }
}

CompositorProcess::~CompositorProcess() { Stop(); }

// After the process ends, waits up to five more seconds for _NET_WM_CM_S0 to be released, so a
// following test does not see the old owner.
void CompositorProcess::Stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    // Five seconds for the given signal, then SIGKILL and a blocking reap.
    if (!WaitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 5.0)) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    WaitFor([&] { return !compositorOwnsScreen0(x_.Display()); }, 5.0);
}

void XvfbServer::PaintRootPattern() {
    xcb_screen_t* s = nullptr;
    xcb_connection_t* c = connectTo(display_, &s);
    if (!c) throw std::runtime_error("cannot connect to " + display_);
    xcb_pixmap_t pm = xcb_generate_id(c);
    xcb_create_pixmap(c, s->root_depth, pm, s->root, static_cast<uint16_t>(width_), static_cast<uint16_t>(height_));
    xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pm, 0, nullptr);
    // Each pixel in the root visual's layout: 2 bytes at depth 16, 4 at 24 and 30.
    const RootFormat f = rootFormat(c, s);
    // Rows are padded to scanlinePad bits: width 1281 at 2 bytes per pixel with 32-bit padding
    // gives (2562+3)/4*4 = 2564 bytes.
    const int pad = f.scanlinePad / 8;
    const int stride = (width_ * f.bytesPerPixel + pad - 1) / pad * pad;
    const int band = 32;  // rows per request, well under the request size limit
    std::vector<std::uint8_t> buf(static_cast<size_t>(stride) * band);
    // The buffer holds one band; the last band may be shorter, as rows caps it at the remaining
    // height.
    for (int y0 = 0; y0 < height_; y0 += band) {
        int rows = std::min(band, height_ - y0);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < width_; ++x) {
                const std::uint32_t v = encodePixel(PatternAt(x, y0 + y), f.masks);
                std::uint8_t* p = buf.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * f.bytesPerPixel;
                for (int i = 0; i < f.bytesPerPixel; ++i)
                    p[f.msbFirst ? f.bytesPerPixel - 1 - i : i] = static_cast<std::uint8_t>(v >> 8 * i);
            }
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pm, gc, static_cast<uint16_t>(width_), static_cast<uint16_t>(rows),
                      0, static_cast<int16_t>(y0), 0, s->root_depth, static_cast<uint32_t>(stride * rows), buf.data());
    }
    // The X protocol lets the background pixmap be freed after this call; clear_area with zero
    // width and height repaints the whole root.
    xcb_change_window_attributes(c, s->root, XCB_CW_BACK_PIXMAP, &pm);
    xcb_clear_area(c, 0, s->root, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    // A compositing manager paints the root from the pixmap named in
    // _XROOTPMAP_ID, as desktop background setters leave it: the pixmap
    // outlives this connection, and the one set before is freed.
    if (const xcb_atom_t a = atomNamed(c, "_XROOTPMAP_ID"); a != XCB_ATOM_NONE) {
        xcb_get_property_reply_t* old =
            xcb_get_property_reply(c, xcb_get_property(c, 0, s->root, a, XCB_ATOM_PIXMAP, 0, 1), nullptr);
        // The previous owner kept its resources with RetainPermanent; KillClient on that pixmap
        // destroys them, freeing the old pixmap before this one replaces it.
        if (old && xcb_get_property_value_length(old) == 4)
            xcb_kill_client(c, *static_cast<const std::uint32_t*>(xcb_get_property_value(old)));
        free(old);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, s->root, a, XCB_ATOM_PIXMAP, 32, 1, &pm);
        // The pixmap must survive this connection for the compositor to read it, so the
        // connection's resources are kept after disconnect.
        xcb_set_close_down_mode(c, XCB_CLOSE_DOWN_RETAIN_PERMANENT);
    } else {
        // Without the atom nothing refers to the pixmap any more apart from the root's background.
        xcb_free_pixmap(c, pm);
    }
    // A round trip makes sure the server has handled everything above.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
}

// Opens a connection per call; the result has w*h entries even when the area cannot be read, which
// are then zero.
std::vector<std::uint32_t> XvfbServer::Grab(int x, int y, int w, int h) const {
    xcb_screen_t* s = nullptr;
    xcb_connection_t* c = connectTo(display_, &s);
    if (!c) throw std::runtime_error("cannot connect to " + display_);
    std::vector<std::uint32_t> out = readRoot(c, s, x, y, w, h);
    xcb_disconnect(c);
    return out;
}

// One-pixel grab; a fresh connection each time, so reading many pixels is cheaper through Grab.
std::uint32_t XvfbServer::Pixel(int x, int y) const { return Grab(x, y, 1, 1)[0]; }

void XvfbServer::SaveScreenshot(const std::string& path) const { SaveDisplayScreenshot(display_, path); }

// The PPM is written next to path as path + ".ppm" (out.png.ppm), converted by a script from the
// source tree, then removed; the result is the script's success.
bool SaveDisplayScreenshot(const std::string& display, const std::string& path) {
    xcb_screen_t* s = nullptr;
    xcb_connection_t* c = connectTo(display, &s);
    if (!c) return false;
    const int w = s->width_in_pixels, h = s->height_in_pixels;
    std::string ppm = path + ".ppm";
    {
        std::ofstream f(ppm, std::ios::binary);
        f << "P6\n" << w << " " << h << "\n255\n";
        // Reads 64 rows per request so that large screens stay within the request size limit.
        const int band = 64;
        for (int y0 = 0; y0 < h; y0 += band) {
            int rows = std::min(band, h - y0);
            const std::vector<std::uint32_t> data = readRoot(c, s, 0, y0, w, rows);
            std::string line;
            line.reserve(static_cast<size_t>(w) * 3 * rows);
            for (std::uint32_t p : data) {
                line += static_cast<char>((p >> 16) & 255);
                line += static_cast<char>((p >> 8) & 255);
                line += static_cast<char>(p & 255);
            }
            f.write(line.data(), static_cast<std::streamsize>(line.size()));
        }
    }
    xcb_disconnect(c);
    std::string cmd = "python3 " + shellQuote(std::string(VIZORB_SOURCE_DIR) + "/scripts/ppm2png.py") + " " +
                      shellQuote(ppm) + " " + shellQuote(path);
    bool ok = std::system(cmd.c_str()) == 0;
    std::remove(ppm.c_str());
    return ok;
}

// The command goes through the shell with DISPLAY prefixed; a command ended by a signal returns
// -1.
int XvfbServer::Run(const std::string& command) const {
    std::string cmd = "DISPLAY=" + display_ + " " + command;
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void XvfbServer::MoveMouse(int x, int y) const {
    // No --sync: it waits for a motion that never comes when the pointer is
    // already there. Requests reach the server in order all the same.
    Run("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
}
void XvfbServer::MouseDown(int button) const { Run("xdotool mousedown " + std::to_string(button)); }
void XvfbServer::MouseUp(int button) const { Run("xdotool mouseup " + std::to_string(button)); }
// The 30 ms pause keeps press and release apart as separate events.
void XvfbServer::Click(int x, int y, int button) const {
    MoveMouse(x, y);
    MouseDown(button);
    usleep(30000);
    MouseUp(button);
}
void XvfbServer::Drag(int x0, int y0, int x1, int y1, int steps) const {
    MoveMouse(x0, y0);
    MouseDown(1);
    usleep(50000);
    // Integer interpolation: from x 0 to 100 in 3 steps the pointer visits 33, 66 and 100, so the
    // last step lands exactly on the end point.
    for (int i = 1; i <= steps; ++i) {
        MoveMouse(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
        usleep(20000);
    }
    usleep(50000);
    MouseUp(1);
}

namespace {
// Set by RunVizorbAs and read when VizorbProcess starts; 0 means run as the test's own user.
uid_t vizorbUser = 0;
gid_t vizorbGroup = 0;

// Reads at most 1024 32-bit units of WM_NAME of any type; no reply or no property gives an empty
// title.
std::string windowTitle(xcb_connection_t* c, xcb_window_t w) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::string out;
    if (r) out.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    free(r);
    return out;
}

}  // namespace

// Only direct children of the root are searched, so a window reparented into a frame by a window
// manager is not found.
bool XvfbServer::CloseWindow(const std::string& title) const {
    xcb_screen_t* s = nullptr;
    xcb_connection_t* c = connectTo(display_, &s);
    if (!c) throw std::runtime_error("cannot connect to " + display_);
    const xcb_atom_t protocols = atomNamed(c, "WM_PROTOCOLS"), del = atomNamed(c, "WM_DELETE_WINDOW");
    bool found = false;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, s->root), nullptr);
    if (tree) {
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (windowTitle(c, kids[i]) != title) continue;
            xcb_client_message_event_t ev{};
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = kids[i];
            ev.type = protocols;
            ev.data.data32[0] = del;
            ev.data.data32[1] = XCB_CURRENT_TIME;
            // With propagation off and an empty event mask, the X server delivers the event to the
            // client that created the window.
            xcb_send_event(c, 0, kids[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
            found = true;
        }
        free(tree);
    }
    // The round trip makes sure the sent events reach the server before disconnecting.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return found;
}

// uid 0 sets group 0; any other uid takes its passwd entry's primary group, or a group number
// equal to the uid when it has no entry.
void RunVizorbAs(uid_t uid) {
    const passwd* pw = uid ? getpwuid(uid) : nullptr;
    vizorbUser = uid;
    vizorbGroup = pw ? pw->pw_gid : static_cast<gid_t>(uid);
}

namespace {

// The built program and its plug-ins (bin/vizorb, lib/vizorb/) copied into a
// folder that every user may enter, with the leak checker's suppressions in
// the sanitizer build. Another user may not reach the build tree or the
// checkout itself: a checkout under /root, or in a folder from mktemp -d,
// lies behind a folder that only its owner may enter. Made at the first run
// as another user, removed when the test program ends.
class ReachableCopy {
public:
    // MakeTempDir makes the folder readable by its owner only, so it is opened to everyone with
    // 0755 before anything is copied in.
    ReachableCopy() : tree_(MakeTempDir("vizorb-copy")) {
        namespace fs = std::filesystem;
        fs::permissions(tree_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        // Two levels above the built program (build/bin/vizorb) is the build folder holding
        // lib/vizorb.
        const fs::path built = fs::path(VizorbPath()).parent_path().parent_path();
        fs::create_directories(fs::path(tree_) / "bin");
        fs::create_directories(fs::path(tree_) / "lib");
        fs::copy(built / "lib" / "vizorb", fs::path(tree_) / "lib" / "vizorb", fs::copy_options::recursive);
        program_ = (fs::path(tree_) / "bin" / "vizorb").string();
        fs::copy_file(VizorbPath(), program_);
        // LSAN_OPTIONS with its suppressions= file (if any) in the copy.
        const char* lsan = getenv("LSAN_OPTIONS");
        std::istringstream options(lsan ? lsan : "");
        // Each option is kept; only a non-empty suppressions file is copied into the tree as
        // lsan.supp and the option pointed at it, e.g. suppressions=/src/lsan.supp becomes
        // suppressions=<copy>/lsan.supp.
        for (std::string option; std::getline(options, option, ':');) {
            const std::string key = "suppressions=";
            if (option.rfind(key, 0) == 0 && !option.substr(key.size()).empty()) {
                const fs::path copied = fs::path(tree_) / "lsan.supp";
                fs::copy_file(option.substr(key.size()), copied);
                fs::permissions(copied, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                            fs::perms::others_read);
                option = key + copied.string();
            }
            lsanOptions_ += (lsanOptions_.empty() ? "" : ":") + option;
        }
    }
    ~ReachableCopy() { RemoveTree(tree_); }
    const std::string& Program() const { return program_; }
    const std::string& LsanOptions() const { return lsanOptions_; }

private:
    std::string tree_, program_, lsanOptions_;
};

}  // namespace

VizorbProcess::VizorbProcess(const XvfbServer& x, const std::string& configHome,
                             const std::map<std::string, std::string>& extraEnv, const std::string& program) {
    errPath_ = configHome + "/.vizorb-stderr.txt";
    // Made once, at the first run as another user, and shared by every later VizorbProcess; it is
    // destroyed when the program's statics are.
    static std::unique_ptr<ReachableCopy> copy;
    if (program.empty() && vizorbUser != 0 && !copy) copy = std::make_unique<ReachableCopy>();
    // An explicit program wins; otherwise the copy when another user runs it, else the built
    // program.
    const std::string exe = !program.empty() ? program : vizorbUser != 0 ? copy->Program() : VizorbPath();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        setenv("DISPLAY", x.Display().c_str(), 1);
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        unsetenv("QT_QPA_PLATFORM");
        for (const auto& [k, v] : extraEnv) setenv(k.c_str(), v.c_str(), 1);
        // The error file is opened before privileges are dropped, so it is created by the test's
        // user and the child inherits the descriptor.
        int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(err, 2);
        if (vizorbUser != 0) {
            // The sanitizer build's reports folder is not the other user's to
            // write: its reports go to standard error instead.
            if (const char* asan = getenv("ASAN_OPTIONS"))
                setenv("ASAN_OPTIONS", (std::string(asan) + ":log_path=stderr").c_str(), 1);
            if (copy && !copy->LsanOptions().empty()) setenv("LSAN_OPTIONS", copy->LsanOptions().c_str(), 1);
            // Order matters: supplementary groups and the group must change while still
            // privileged, because after setuid the process can no longer change them. Exit status
            // 126 marks a failed switch, 127 a failed exec.
            if (setgroups(0, nullptr) != 0 || setgid(vizorbGroup) != 0 || setuid(vizorbUser) != 0) _exit(126);
        }
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
}

// SIGTERM first with five seconds to exit through Wait, then SIGKILL; a process already reaped is
// left alone.
VizorbProcess::~VizorbProcess() {
    if (pid_ > 0 && !reaped_) {
        kill(pid_, SIGTERM);
        if (Wait(5.0) == -1) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // In the sanitizer build a UBSan report ends the program on its standard
    // error; whatever the test checked before, that fails it.
    const std::string err = Stderr();
    if (err.find("runtime error:") != std::string::npos) ADD_FAILURE() << "vizorb reported:\n" << err;
}

void VizorbProcess::Signal(int sig) const { kill(pid_, sig); }

// Once reaped the status is cached, because the child can be reaped only once. An exit by SIGTERM
// gives 128+15 = 143.
int VizorbProcess::Wait(double timeoutSeconds) {
    if (reaped_) return status_;
    bool done = WaitFor([&] {
        int st = 0;
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return true;
        }
        return false;
    }, timeoutSeconds);
    return done ? status_ : -1;
}

// Shares the reaping rule with Wait: a reaped child's status stays readable through Wait
// afterwards.
bool VizorbProcess::Running() {
    if (reaped_) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
        reaped_ = true;
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return false;
    }
    return true;
}

// Reads the whole file each call; an unreadable file yields an empty string.
std::string VizorbProcess::Stderr() const { return ReadFile(errPath_); }

std::vector<std::string> VizorbLines(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("vizorb:", 0) == 0) lines.push_back(line);
    return lines;
}

std::string VizorbPath() { return std::string(VIZORB_BINARY_DIR) + "/bin/vizorb"; }

// mkdtemp replaces the six X's and creates the folder with owner-only access; the copy in buf is
// needed because it writes into the name.
std::string MakeTempDir(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    return buf.data();
}

void RemoveTree(const std::string& path) {
    std::error_code ec;
    // Owner permissions are added to the top folder first, so a folder made unreadable by a test
    // can still be emptied; errors are ignored.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    // Any earlier content is replaced.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << content;
}

}  // namespace testsupport
