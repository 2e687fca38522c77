/*
 * Implements the magnifier lens on top of EasyOverlayWindow. On release, doIt clears the window,
 * shows the red frame and pauses, then captures a screen rectangle whose offset and size come from
 * CaptureRow for Module1::Shape and the combo box text. It stretches the capture into a lens-sized
 * picture, cuts that picture to the shape with its mask and draws it with the frame on top. During
 * a drag, Event_WindowDragAction redraws only the frame and a crosshair. Module1::Shape and the
 * control panel's controls are read anew on each call.
 */
#include "overlay/MagnifyOverlay.h"

#include "overlaywindow/DelayZolt.h"
#include "rbframework/Controls.h"
#include "shell/Module1.h"
#include "shell/PluginEntrypoints.h"
#include "shell/Window1.h"

namespace {

const rb::Color kFrameColor = rb::RGB(200, 0, 0);
const rb::Color kCrosshairColor = rb::RGB(0, 0, 0);

bool shapeIs(const char* word) { return rb::StrEquals(Module1::Shape, word); }

}  // namespace

std::optional<MagnifyOverlay::CaptureRect> MagnifyOverlay::CaptureRow(const std::string& shape,
                                                                      const std::string& magnification) {
    // Each row is indexed by the position of its magnification word. Circle and Medium give {95,
    // 95, 100, 100}: 100 x 100 pixels from (x + 95, y + 95), stretched into the 300 x 300 lens,
    // three times larger.
    static const char* const words[] = {"Slight", "Medium", "Larger", "Largest"};
    static const CaptureRect circle[] = {{85, 85, 125, 125}, {95, 95, 100, 100}, {110, 110, 75, 75}, {123, 123, 50, 50}};
    static const CaptureRect rect[] = {{107, 30, 225, 80}, {167, 52, 110, 40}, {196, 64, 55, 20}, {210, 69, 28, 10}};
    // A shape other than Circle or Rect, or an unknown magnification word, gives no row.
    const CaptureRect* rows = rb::StrEquals(shape, "Circle") ? circle : rb::StrEquals(shape, "Rect") ? rect : nullptr;
    if (!rows) return std::nullopt;
    for (int i = 0; i < 4; ++i)
        if (rb::StrEquals(magnification, words[i])) return rows[i];
    return std::nullopt;
}

void MagnifyOverlay::drawFrame() {
    if (shapeIs("Circle")) DrawOval(0, 0, 290, 290);
    else if (shapeIs("Rect")) DrawRect(0, 0, 450, 150);
}

void MagnifyOverlay::doIt(std::int32_t x, std::int32_t y) {
    auto self = rb::RefTo(this);  // the lens may be replaced while it pauses

    Clear();
    SetLineWidth(10);
    SetForeColor(kFrameColor);
    drawFrame();
    DrawWindow();
    // After the flush there is a pause, so the empty frame is on the screen before the capture.
    DelayZolt(0.1);

    rb::Ref<rb::Picture> lens;
    if (shapeIs("Circle")) lens = rb::NewPicture(300, 300, 32);
    else if (shapeIs("Rect")) lens = rb::NewPicture(450, 150, 32);

    // The magnification is read from the combo box on every call, so typed text outside the table
    // leads to no capture.
    Module1::S1 = Window1::Instance()->ControlAs<rb::ComboBox>("ComboBox1")->Text();

    rb::Ref<rb::Picture> capture;
    if (auto row = CaptureRow(Module1::Shape, Module1::S1))
        capture = ScreenshotRectZolt(rb::Add32(x, row->dx), rb::Add32(y, row->dy), row->width, row->height);

    // Without a lens picture (another shape word), a capture row (a typed
    // magnification) or a capture, the lens keeps showing its frame.
    if (!lens || !capture) return;

    auto graphics = lens->Graphics();
    const std::int32_t w = lens->Width(), h = lens->Height();
    // The whole capture is stretched over the whole lens picture.
    graphics->DrawPicture(capture, 0, 0, w, h, 0, 0, capture->Width(), capture->Height());

    // The mask is filled white and then drawn with the shape in black from (10, 10), which cuts
    // the picture to the lens shape.
    lens->Mask()->Graphics()->SetForeColor(rb::RGB(255, 255, 255));
    lens->Mask()->Graphics()->FillRect(0, 0, w, h);
    lens->Mask()->Graphics()->SetForeColor(rb::RGB(0, 0, 0));
    if (shapeIs("Circle")) lens->Mask()->Graphics()->FillOval(10, 10, w, h);
    else if (shapeIs("Rect")) lens->Mask()->Graphics()->FillRect(10, 10, w, h);

    // Drawing at (-10, -10) puts the mask's shape, which starts at (10, 10) in the picture, at the
    // window's top left.
    DrawPicture(lens, -10, -10);
    SetLineWidth(10);
    SetForeColor(kFrameColor);
    drawFrame();
    DrawWindow();
}

bool MagnifyOverlay::Event_MouseDown(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    // Taking every press sets Module1::MouseClicked, so the release and drag events reach this
    // lens.
    return true;
}

void MagnifyOverlay::Event_MouseUp(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    Clear();
    // The window's screen position is passed, and CaptureRow's offsets are relative to it.
    doIt(Left(), Top());
}

void MagnifyOverlay::Event_WindowDragAction(std::int32_t, std::int32_t) {
    Clear();
    SetLineWidth(10);
    SetForeColor(kFrameColor);
    // The frame here follows the panel's radio buttons, while the crosshair below follows
    // Module1::Shape.
    if (Window1::Instance()->ControlAs<rb::RadioButton>("Circle")->Value())
        DrawOval(0, 0, 290, 290);
    else if (Window1::Instance()->ControlAs<rb::RadioButton>("Rect")->Value())
        DrawRect(0, 0, 450, 150);
    SetForeColor(kCrosshairColor);
    SetLineWidth(1);
    if (shapeIs("Circle")) {
        // Two 20-pixel lines cross at (150, 150), the middle of the 300 x 300 circle window; the
        // rectangle's cross is at (225, 75).
        DrawLine(140, 150, 160, 150);
        DrawLine(150, 140, 150, 160);
    } else if (shapeIs("Rect")) {
        DrawLine(215, 75, 235, 75);
        DrawLine(225, 65, 225, 85);
    }
    DrawWindow();
}
