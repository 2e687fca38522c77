// The program's shared globals.
#pragma once

#include <cstdint>
#include <string>

#include "rbframework/Object.h"

class MagnifyOverlay;

namespace Module1 {

extern std::int32_t WindowTop;      // the control panel's stored top position
extern std::int32_t WindowLeft;     // the control panel's stored left position
extern std::int32_t MagIndex;       // magnification step 0 to 3 read from the settings file
extern std::string S1;              // the current magnification word (the combo box text)
extern std::string Shape;           // the current shape word, "Circle" or "Rect"
extern rb::Ref<MagnifyOverlay> Overlay;  // the current lens
extern std::int32_t MyTransparency; // opacity shared by every overlay surface (255 opaque)
extern bool MouseClicked;           // whether the lens claimed the last mouse-down

}  // namespace Module1
