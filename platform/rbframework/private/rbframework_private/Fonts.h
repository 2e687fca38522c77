// Internal to the platform layer: font names of the framework to Qt fonts.
#pragma once

#include <QFont>
#include <string>

namespace rb {

// "System" (or an empty name) is the desktop's interface font; size 0 is its
// default size. A family the desktop lacks falls back to its sans-serif font.
QFont MakeFont(const std::string& family, double size, bool bold = false, bool italic = false,
               bool underline = false);

}  // namespace rb
