// The magnifier lens: a circle in a 300 x 300 window or a rectangle in a
// 450 x 150 window, chosen by Module1::Shape. Dragged, it shows an empty red
// frame with a crosshair; released, the screen under its centre enlarged at
// the magnification of the control panel's combo box, cut to its shape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "overlay/EasyOverlayWindow.h"

class MagnifyOverlay : public EasyOverlayWindow {
public:
    using EasyOverlayWindow::Event_MouseDown;
    using EasyOverlayWindow::Event_MouseUp;

    // Releasing the mouse on the lens rebuilds its picture at its position.
    void Event_MouseUp(std::int32_t x, std::int32_t y, std::int32_t k1, std::int32_t k2, std::int32_t k3) override;
    // Each drag step that moved the lens shows the frame and the crosshair.
    void Event_WindowDragAction(std::int32_t left, std::int32_t top) override;
    // The lens takes every press.
    bool Event_MouseDown(std::int32_t x, std::int32_t y, std::int32_t k1, std::int32_t k2, std::int32_t k3) override;
    // Rebuilds the lens picture from the screen, based on screen position (x, y).
    void doIt(std::int32_t x, std::int32_t y);

    // The screen rectangle captured for a shape and magnification word,
    // relative to the lens position; none outside the table.
    struct CaptureRect {
        std::int32_t dx, dy, width, height;
    };
    static std::optional<CaptureRect> CaptureRow(const std::string& shape, const std::string& magnification);

private:
    void drawFrame();
};
