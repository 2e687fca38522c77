/*
 * The capture starts as a function that returns nil. BindPluginEntrypoints replaces it after
 * loading the plug-ins, binding by the exact declaration text.
 */
#include "shell/PluginEntrypoints.h"

#include "rbframework/PluginHost.h"

const char* const kScreenshotRectDeclaration =
    "ScreenshotRectZolt(left as integer, top as integer, width as integer, height as integer) as picture";

ScreenRectCapture ScreenshotRectZolt = [](std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return rb::Ref<rb::Picture>();  // unbound: yields nil
};

void BindPluginEntrypoints() {
    rb::LoadPlugins();
    rb::PluginPictureFunction bound(kScreenshotRectDeclaration);
    // The lambda holds its own copy of bound, which outlives this call.
    ScreenshotRectZolt = [bound](std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
        return bound(left, top, width, height);
    };
}
