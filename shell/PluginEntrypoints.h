// The plug-in functions the program calls, bound at start-up by the exact
// text of their declarations.
#pragma once

#include <cstdint>
#include <functional>

#include "rbframework/Object.h"
#include "rbframework/Picture.h"

// Captures the screen rectangle (left, top, width, height) into a new
// picture that the caller owns, or nil. Bound to the Screenshot plug-in's
// function; tests may put another capture in its place.
using ScreenRectCapture =
    std::function<rb::Ref<rb::Picture>(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)>;
extern ScreenRectCapture ScreenshotRectZolt;

// The exact declaration the capture function is bound by.
extern const char* const kScreenshotRectDeclaration;

// Loads the plug-ins and binds every function above.
void BindPluginEntrypoints();
