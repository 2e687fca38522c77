/*
 * Supplies the default behaviour that backends share: display look-ups built on Displays, a
 * display read deferred until it is collected, no-op hooks for batched area reads, and the choice
 * of backend for the process. CurrentBackend returns whatever UseBackend stored last, and falls
 * back to the X11 singleton while nothing, or null, is stored.
 */
#include "displayservices/Backend.h"

#include <atomic>

#include "X11Backend.h"

namespace ds {

namespace {

// Atomic so that UseBackend and CurrentBackend may run on different threads; null means the X11
// singleton is used.
std::atomic<Backend*> chosen{nullptr};

// A read made only when it is collected.
class ReadAtCollect : public DisplayRead {
public:
    ReadAtCollect(Backend& backend, const DisplayInfo& display) : backend_(backend), display_(display) {}
    // Nothing is read before Collect, which does the whole read through the backend's ReadDisplay,
    // so the backend must outlive this object.
    bool Collect(std::uint8_t* out) override { return backend_.ReadDisplay(display_, out); }

private:
    Backend& backend_;
    DisplayInfo display_;
};

}  // namespace

bool Backend::ActiveDisplayIds(std::vector<DisplayId>& out) {
    std::vector<DisplayInfo> displays;
    std::size_t main = 0;
    if (!Displays(displays, main)) return false;
    out.clear();
    for (const DisplayInfo& d : displays) out.push_back(d.id);
    return true;
}

bool Backend::FindDisplay(DisplayId id, DisplayInfo& out) {
    std::vector<DisplayInfo> displays;
    std::size_t main = 0;
    // Id 0 is refused before any list is fetched, so it never matches, even if a display reports
    // that id.
    if (id == 0 || !Displays(displays, main)) return false;
    for (const DisplayInfo& d : displays) {
        if (d.id == id) {
            out = d;
            return true;
        }
    }
    return false;
}

std::unique_ptr<DisplayRead> Backend::StartDisplayRead(const DisplayInfo& display) {
    return std::make_unique<ReadAtCollect>(*this, display);
}

// Default hooks do nothing, so every ReadArea reads on its own.
void Backend::BeginAreaReads(std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}

void Backend::EndAreaReads() {}

// Zero means not refused: by default every offscreen request is accepted.
std::int16_t Backend::OffscreenRefusal(std::int32_t, const Rect&, std::uint32_t) { return 0; }

// A 0 × 0 screen means no offscreen counts as fitting on it.
void Backend::ScreenSize(std::int32_t& width, std::int32_t& height) { width = height = 0; }

void UseBackend(Backend* b) { chosen.store(b); }

std::unique_ptr<Backend> NewX11Backend(const std::string& display) {
    return std::make_unique<X11Backend>(display);
}

Backend& CurrentBackend() {
    Backend* b = chosen.load();
    return b ? *b : X11Backend::Instance();
}

}  // namespace ds
