// A small program for the overlay window's end-to-end tests. It shows an
// overlay window on the display in DISPLAY, 200 x 100 pixels at (left, top),
// with the left half drawn red and the right half undrawn, and writes each
// mouse event it gets as a line into the log file. A drag moves the window
// by the pointer's movement; a release draws the right half blue instead;
// a release of the right button clears the whole window instead (a flush
// that only removes pixels); a press of the middle button fails with an
// exception. With ALPHA, the
// left half is first drawn red at that opacity (0 to 1).
//
// usage: overlaywindow_probe LOGFILE LEFT TOP IGNORECLICKS [ALPHA]
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "overlaywindow/OverlayWindowZolt.h"
#include "rbframework/Application.h"
#include "rbframework/Runtime.h"
#include "rbframework/Strings.h"

namespace {

class Probe : public OverlayWindowZolt {
public:
    explicit Probe(std::FILE* log) : log_(log) {}

    // Only the given half of the window is drawn.
    void DrawHalf(bool right, float r, float g, float b, float a = 1) {
        auto c = Context();
        c->ClearRect(CGMakeRectZolt(0, 0, 200, 100));
        c->SetRGBFillColor(r, g, b, a);
        c->FillRect(CGMakeRectZolt(right ? 100 : 0, 0, 100, 100));
        c->Flush();
    }

    bool Event_MouseDown(float x, float y, std::int32_t k1, std::int32_t, std::int32_t) override {
        if (k1 == 3) throw std::runtime_error("middle button");
        Write("down %g %g %d", x, y, k1);
        return true;
    }
    bool Event_MouseDragged(float x, float y, std::int32_t, float dx, float dy, std::int32_t) override {
        SetTop(rb::ToInt32(Top() + static_cast<double>(dy)));
        SetLeft(rb::ToInt32(Left() + static_cast<double>(dx)));
        Write("drag %g %g %g %g", x, y, dx, dy);
        return false;
    }
    bool Event_MouseUp(float x, float y, std::int32_t k1, std::int32_t, std::int32_t) override {
        if (k1 == 2) {
            Context()->ClearRect(CGMakeRectZolt(0, 0, 200, 100));
            Context()->Flush();
        } else {
            DrawHalf(true, 0, 0, 1);
        }
        Write("up %g %g %d window %d %d", x, y, k1, Left(), Top());
        return false;
    }

    template <class... A>
    void Write(const char* format, A... args) {
        std::fprintf(log_, format, args...);
        std::fputc('\n', log_);
        std::fflush(log_);
    }

private:
    std::FILE* log_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s LOGFILE LEFT TOP IGNORECLICKS [ALPHA]\n", argv[0]);
        return 2;
    }
    std::FILE* log = std::fopen(argv[1], "w");
    if (!log) return 2;
    const int left = std::atoi(argv[2]), top = std::atoi(argv[3]);
    const bool ignore = std::atoi(argv[4]) != 0;
    const float alpha = argc == 6 ? std::strtof(argv[5], nullptr) : 1.0f;
    int qtArgc = 1;
    if (!rb::StartRuntime(qtArgc, argv)) return 1;
    int rc = 0;
    {
        auto probe = rb::New<Probe>(log);
        if (probe->Create(left, top, 200, 100) != 0) return 1;
        probe->SetIgnoreClicks(ignore);
        probe->InstallEventHandler();
        probe->Show();
        probe->DrawHalf(false, 1, 0, 0, alpha);
        probe->Write("ready");
        rc = rb::RunEventLoop();  // until SIGTERM
    }
    rb::StopRuntime();
    std::fclose(log);
    return rc;
}
