// The plug-in's entry point and the table of the four functions it
// registers with its host.
#pragma once

#include <cstdint>

#include "capture/HostServices.h"

namespace capture {

// How the plug-in registers one global function with its host. Every field
// is pointer-sized.
struct PluginMethodRecord {
    HostEntry function;       // the C function that implements the declaration
    HostEntry setter;         // none
    const char* declaration;  // NUL-terminated ASCII
    std::uintptr_t flags;     // 0
};

constexpr int kPluginMethodCount = 4;
extern const PluginMethodRecord kPluginMethods[kPluginMethodCount];

// The plug-in interface version this plug-in declares.
constexpr std::int32_t kPluginInterfaceVersion = 9;

void RegisterPluginMethods();

}  // namespace capture

// Called by the host once, when it loads the plug-in.
extern "C" __attribute__((visibility("default"))) void REALPluginMain(capture::HostLookupFunction lookup);
