/*
 * Implements the fake host. Lookup logs each name it is asked for and answers an entry only while
 * that name is in host.offered, so a test can withhold an entry by erasing its name. Each entry
 * logs its own call into the same host.calls. PluginRegisterMethod also keeps a copy of each
 * record, and BuildPicture copies the offscreen into a new CapturedPicture. Taken puts such a
 * picture in a unique_ptr, so the test frees it.
 */
#include "FakeHost.h"

#include <algorithm>
#include <cstring>

#include "displayservices/Offscreen.h"

// The single host that both the static Lookup and every entry write to.
FakeHost host;

namespace {

using capture::EntryOf;

std::int32_t RegisterPluginVersion(std::int32_t version) {
    host.calls.push_back("RegisterPluginVersion " + std::to_string(version));
    return 0;
}

std::int32_t PluginRegisterMethod(const capture::PluginMethodRecord* record) {
    host.calls.push_back(std::string("PluginRegisterMethod ") + record->declaration);
    host.records.push_back(*record);
    return 1;
}

std::int32_t EnterMovies() {
    host.calls.push_back("REALenterMovies");
    return 0;
}

capture::HostPicture BuildPicture(ds::Offscreen* offscreen, std::uint8_t flag) {
    host.calls.push_back("REALBuildPictureFromGWorld");
    const ds::PixMap& pm = offscreen->pixMap;
    auto* picture = new CapturedPicture{pm.bounds, pm.pixelSize, flag, ds::RectWidth(pm.bounds),
                                        ds::RectHeight(pm.bounds), {}};
    for (int y = 0; y < picture->height; ++y) {
        const std::uint8_t* row = pm.baseAddr + static_cast<std::size_t>(y) * pm.rowBytes;
        // Copies only width x 4 bytes of each row and skips any padding up to rowBytes, so
        // CapturedPicture's bytes are tightly packed.
        picture->bytes.insert(picture->bytes.end(), row, row + picture->width * 4);
    }
    // The offscreen is disposed here, just as its pixels are copied.
    ds::DisposeOffscreen(offscreen);
    return picture;
}

}  // namespace

int FakeHost::Count(const std::string& call) const {
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

capture::HostEntry FakeHost::Lookup(const char* name) {
    host.calls.push_back(std::string("lookup ") + name);
    if (!host.offered.count(name)) return nullptr;
    if (std::strcmp(name, "RegisterPluginVersion") == 0) return EntryOf(&RegisterPluginVersion);
    if (std::strcmp(name, "PluginRegisterMethod") == 0) return EntryOf(&PluginRegisterMethod);
    if (std::strcmp(name, "REALenterMovies") == 0) return EntryOf(&EnterMovies);
    if (std::strcmp(name, "REALBuildPictureFromGWorld") == 0) return EntryOf(&BuildPicture);
    return nullptr;
}

std::unique_ptr<CapturedPicture> Taken(capture::HostPicture picture) {
    return std::unique_ptr<CapturedPicture>(static_cast<CapturedPicture*>(picture));
}
