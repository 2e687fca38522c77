// Building blocks of the program's window layouts: the window properties
// they share, and labels and push buttons added with their properties.
#pragma once

#include <cstdint>
#include <string>

#include "rbframework/Controls.h"
#include "rbframework/Window.h"

namespace WindowSetup {

// A fixed-size window with a close button and the menu bar, no maximise
// button, no background colour of its own, minimum size 64 x 64 and maximum
// size 32000 x 32000.
rb::WindowProperties Properties(const std::string& title, std::int32_t width, std::int32_t height,
                                std::int32_t frame, bool minimizeButton);

struct Box {
    std::int32_t left, top, width, height;
};
struct Font {
    std::string family;
    std::int32_t size;
    bool bold;
};

// Adds a black label under this name, then fetches it back by name and
// gives it its properties.
rb::Ref<rb::StaticText> AddStaticText(rb::Window& w, const std::string& name, Box box, const std::string& text,
                                      const Font& font, std::int32_t align, bool multiLine);
rb::Ref<rb::PushButton> AddPushButton(rb::Window& w, const std::string& name, Box box, const std::string& caption,
                                      const Font& font, bool isDefault, bool isCancel);

}  // namespace WindowSetup
