/*
 * Registers the plug-in's four capture functions with its host: REALPluginMain stores the host's
 * look-up function, declares the interface version when the host offers that entry, then calls
 * REALenterMovies and registers each table record through the host's cached PluginRegisterMethod
 * entry.
 */
#include "capture/PluginEntry.h"

#include "capture/ScreenCapture.h"

namespace capture {

const PluginMethodRecord kPluginMethods[kPluginMethodCount] = {
    {EntryOf(&CaptureDisplayByIndex), nullptr, "ScreenshotDisplayZolt(index as integer) as picture", 0},
    {EntryOf(&CaptureMainDisplay), nullptr, "ScreenshotZolt as picture", 0},
    {EntryOf(&CaptureScreenRect), nullptr,
     "ScreenshotRectZolt(left as integer, top as integer, width as integer, height as integer) as picture", 0},
    {EntryOf(&CaptureScreenRectScaled), nullptr,
     "ScreenshotRectZolt(left as integer, top as integer, width as integer, height as integer, "
     "destwidth as integer, destheight as integer) as picture",
     0},
};

void RegisterPluginMethods() {
    HostEnterMovies();
    for (const PluginMethodRecord& record : kPluginMethods) HostRegisterMethod(&record);
}

}  // namespace capture

extern "C" void REALPluginMain(capture::HostLookupFunction lookup) {
    // Stored first: every wrapper that RegisterPluginMethods calls finds its entry through this
    // look-up, and with a nil look-up each of them returns 0.
    capture::SetHostLookup(lookup);
    // The version is declared directly, not through a cached entry.
    using RegisterVersion = std::int32_t (*)(std::int32_t);
    // A nil look-up or an absent entry skips the version declaration, and registration still runs.
    if (capture::HostEntry entry = lookup ? lookup("RegisterPluginVersion") : nullptr)
        reinterpret_cast<RegisterVersion>(entry)(capture::kPluginInterfaceVersion);
    capture::RegisterPluginMethods();
}
