// Reading the screen of X servers whose pixels are not 32-bit: 5-6-5 pixels
// at depth 16, 10-bit channels at depth 30, and a colour-mapped depth 8 that
// is not read at all. Each server gets a backend of its own.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Xvfb.h"
#include "displayservices/Backend.h"
#include "displayservices/CopyBits.h"
#include "displayservices/Devices.h"
#include "displayservices/FullScreenReader.h"
#include "displayservices/Offscreen.h"

namespace {

using testsupport::XvfbServer;

constexpr int kWidth = 640, kHeight = 480, kStripe = kWidth / 8;

// The colours painted as eight vertical stripes, as asked for.
constexpr std::uint32_t kAsked[8] = {0x000000, 0xFFFFFF, 0xB22C11, 0x123456,
                                     0x808080, 0x00FF00, 0x0000FF, 0xFEDCBA};

// Paints the stripes on the root window of server and answers the colour
// that the server shows for each (0x00RRGGBB, as its colour map gives it).
std::vector<std::uint32_t> PaintStripes(const XvfbServer& server) {
    xcb_connection_t* c = xcb_connect(server.Display().c_str(), nullptr);
    if (xcb_connection_has_error(c)) throw std::runtime_error("cannot connect to " + server.Display());
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_pixmap_t pm = xcb_generate_id(c);
    xcb_create_pixmap(c, s->root_depth, pm, s->root, kWidth, kHeight);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, pm, 0, nullptr);
    std::vector<std::uint32_t> shown;
    for (int i = 0; i < 8; ++i) {
        const std::uint32_t rgb = kAsked[i];
        std::unique_ptr<xcb_alloc_color_reply_t, decltype(&std::free)> color(
            xcb_alloc_color_reply(c,
                                  xcb_alloc_color(c, s->default_colormap, (rgb >> 16 & 255) * 257,
                                                  (rgb >> 8 & 255) * 257, (rgb & 255) * 257),
                                  nullptr),
            &std::free);
        if (!color) throw std::runtime_error("no colour");
        std::unique_ptr<xcb_query_colors_reply_t, decltype(&std::free)> back(
            xcb_query_colors_reply(c, xcb_query_colors(c, s->default_colormap, 1, &color->pixel), nullptr),
            &std::free);
        if (!back) throw std::runtime_error("no colour");
        const xcb_rgb_t e = *xcb_query_colors_colors(back.get());
        shown.push_back(std::uint32_t(e.red >> 8) << 16 | std::uint32_t(e.green >> 8) << 8 | std::uint32_t(e.blue >> 8));
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &color->pixel);
        const xcb_rectangle_t r{static_cast<std::int16_t>(i * kStripe), 0, kStripe, kHeight};
        xcb_poly_fill_rectangle(c, pm, gc, 1, &r);
    }
    xcb_change_window_attributes(c, s->root, XCB_CW_BACK_PIXMAP, &pm);
    xcb_clear_area(c, 0, s->root, 0, 0, 0, 0);
    xcb_free_gc(c, gc);
    xcb_free_pixmap(c, pm);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    xcb_disconnect(c);
    return shown;
}

struct DepthServer {
    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<ds::Backend> backend;

    explicit DepthServer(int depth)
        : server(std::make_unique<XvfbServer>(kWidth, kHeight, depth)),
          backend(ds::NewX11Backend(server->Display())) {
        ds::UseBackend(backend.get());
    }
    ~DepthServer() { ds::UseBackend(nullptr); }
};

class ScreenAtDepth : public ::testing::TestWithParam<int> {};

TEST_P(ScreenAtDepth, CapturesShowTheColoursTheServerShows) {
    DepthServer x(GetParam());
    const std::vector<std::uint32_t> shown = PaintStripes(*x.server);
    const auto expectedAt = [&](int px) { return shown[static_cast<std::size_t>(px / kStripe)]; };
    const ds::Device* device = ds::FirstDevice();
    ASSERT_NE(device, nullptr);

    // Areas copied into an offscreen: a small one (one plain request) and the
    // whole screen (through shared memory).
    for (const ds::Rect area : {ds::Rect{200, 70, 230, 500}, ds::Rect{0, 0, kHeight, kWidth}}) {
        ds::Offscreen* off = nullptr;
        ASSERT_EQ(ds::NewOffscreen(&off, 32, area, 0), 0);
        ds::CopyBits(ds::DevicePixMap(device), &off->pixMap, area, area);
        int wrong = 0;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int px = area.left; px < area.right; ++px) {
                const std::uint8_t* p = off->pixMap.baseAddr + (y - area.top) * off->pixMap.rowBytes +
                                        (px - area.left) * 4;
                const std::uint32_t got = std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
                if (got != expectedAt(px) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << px << "," << y << ": " << std::hex << got << " not "
                                  << expectedAt(px);
            }
        }
        EXPECT_EQ(wrong, 0);
        ds::DisposeOffscreen(off);
    }

    // The whole display read back: bottom row first, bytes blue, green, red,
    // alpha, opaque.
    ds::FullScreenReader* reader = ds::OpenFullScreenReader(device->id);
    ASSERT_NE(reader, nullptr);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    ASSERT_TRUE(ds::ReadFullScreenPixels(reader, pixels.data()));
    ds::CloseFullScreenReader(reader);
    int wrong = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const int px = static_cast<int>(i / 4 % kWidth);
        const std::uint32_t got = std::uint32_t{pixels[i + 2]} << 16 | std::uint32_t{pixels[i + 1]} << 8 | pixels[i];
        if ((got != expectedAt(px) || pixels[i + 3] != 0xFF) && wrong++ < 3)
            ADD_FAILURE() << "read-back pixel " << i / 4 << ": " << std::hex << got;
    }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(X11, ScreenAtDepth, ::testing::Values(16, 30),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

TEST(ScreenAtDepth8, AColourMappedScreenIsNotReadAtAll) {
    // Its pixels are colour-map indices: no offscreen is made to be copied
    // into, and no read-back is had, so a capture gives nothing, not black.
    DepthServer x(8);
    const ds::Device* device = ds::FirstDevice();
    ASSERT_NE(device, nullptr);
    ds::Offscreen* off = nullptr;
    EXPECT_NE(ds::NewOffscreen(&off, 32, ds::Rect{0, 0, 10, 10}, 0), 0);
    EXPECT_EQ(off, nullptr);
    ds::FullScreenReader* reader = ds::OpenFullScreenReader(device->id);
    ASSERT_NE(reader, nullptr);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
    EXPECT_FALSE(ds::ReadFullScreenPixels(reader, pixels.data()));
    ds::CloseFullScreenReader(reader);
}

}  // namespace
