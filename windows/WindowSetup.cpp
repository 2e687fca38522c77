/*
 * Builds window properties and adds configured labels and push buttons for the window classes'
 * layouts. Each Add helper registers a new control under a name, looks it up again by that name,
 * applies the box, text and font, and returns the reference so the caller can bind an event in the
 * same expression.
 */
#include "windows/WindowSetup.h"

namespace WindowSetup {

rb::WindowProperties Properties(const std::string& title, std::int32_t width, std::int32_t height,
                                std::int32_t frame, bool minimizeButton) {
    // Designated initializers must follow the declaration order of WindowProperties' fields, so a
    // new field goes in at its declared place.
    return {.Title = title, .Width = width, .Height = height, .Frame = frame, .Placement = 0, .Visible = true,
            .CloseButton = true, .MinimizeButton = minimizeButton, .MaximizeButton = false, .Resizeable = false,
            .MinWidth = 64, .MinHeight = 64, .MaxWidth = 32000, .MaxHeight = 32000, .FullScreen = false,
            .MenuBarVisible = true, .LiveResize = false, .Composite = false, .HasBackColor = false,
            .BackColor = 0xFFFFFF, .BalloonHelp = "", .MacProcId = 0};
}

rb::Ref<rb::StaticText> AddStaticText(rb::Window& w, const std::string& name, Box box, const std::string& text,
                                      const Font& font, std::int32_t align, bool multiLine) {
    w.AddControl(name, rb::New<rb::StaticText>());
    auto c = w.ControlAs<rb::StaticText>(name);
    c->SetBox(box.left, box.top, box.width, box.height);
    c->SetText(text);
    c->SetFont(font.family, font.size, font.bold);
    c->SetTextAlign(align);
    c->SetTextColor(0x000000);
    c->SetMultiLine(multiLine);
    return c;
}

rb::Ref<rb::PushButton> AddPushButton(rb::Window& w, const std::string& name, Box box, const std::string& caption,
                                      const Font& font, bool isDefault, bool isCancel) {
    w.AddControl(name, rb::New<rb::PushButton>());
    auto c = w.ControlAs<rb::PushButton>(name);
    c->SetBox(box.left, box.top, box.width, box.height);
    c->SetCaption(caption);
    c->SetFont(font.family, font.size, font.bold);
    // Both flags come from the caller; updateWindow's Cancel button sets both.
    c->SetDefault(isDefault);
    c->SetCancel(isCancel);
    return c;
}

}  // namespace WindowSetup
