// A host for the plug-in's own code: answers the plug-in's look-ups with the
// entries it offers, logs every call made to it, and turns each offscreen
// into a CapturedPicture that the test owns.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "capture/HostServices.h"
#include "capture/PluginEntry.h"
#include "displayservices/Rect.h"

struct CapturedPicture {
    ds::Rect bounds;
    std::int32_t depth;
    std::uint8_t flag;
    std::int32_t width, height;
    std::vector<std::uint8_t> bytes;  // the offscreen's rows, width x 4 bytes each

    const std::uint8_t* PixelBytes(int x, int y) const { return bytes.data() + (y * width + x) * 4; }
    // 0x00RRGGBB of the pixel at (x, y), counted from the top left.
    std::uint32_t Rgb(int x, int y) const {
        const std::uint8_t* p = PixelBytes(x, y);
        return std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    }
};

struct FakeHost {
    std::set<std::string> offered{"RegisterPluginVersion", "PluginRegisterMethod", "REALenterMovies",
                                  "REALBuildPictureFromGWorld"};
    // "lookup <name>", "RegisterPluginVersion <n>", "REALenterMovies",
    // "PluginRegisterMethod <declaration>", "REALBuildPictureFromGWorld".
    std::vector<std::string> calls;
    std::vector<capture::PluginMethodRecord> records;

    int Count(const std::string& call) const;
    static capture::HostEntry Lookup(const char* name);
};

// The host the plug-in reaches through FakeHost::Lookup.
extern FakeHost host;

std::unique_ptr<CapturedPicture> Taken(capture::HostPicture picture);
