/*
 * Defines the shared globals, which stay zero or empty until settings or the panel set them.
 */
#include "shell/Module1.h"


namespace Module1 {

std::int32_t WindowTop = 0;
std::int32_t WindowLeft = 0;
std::int32_t MagIndex = 0;
std::string S1;
std::string Shape;
rb::Ref<MagnifyOverlay> Overlay;
std::int32_t MyTransparency = 0;
bool MouseClicked = false;

}  // namespace Module1
