// A private Xvfb of 1280 x 1024 showing the harness's known root picture on
// two monitors side by side: A at (0, 0) and B at (640, 0), each 640 x 1024.
// DISPLAY names it from then on, so that the display services (which connect
// at their first use and keep that connection) read it.
#pragma once

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "Xvfb.h"

inline std::unique_ptr<testsupport::XvfbServer> StartTwoMonitorServer() {
    auto server = std::make_unique<testsupport::XvfbServer>(1280, 1024);
    server->PaintRootPattern();
    if (server->Run("xrandr --setmonitor A 640/0x1024/0+0+0 screen >/dev/null") != 0 ||
        server->Run("xrandr --setmonitor B 640/0x1024/0+640+0 none >/dev/null") != 0)
        throw std::runtime_error("xrandr could not set the monitors");
    setenv("DISPLAY", server->Display().c_str(), 1);
    return server;
}
