/*
 * Presents the backend's displays as Device records that stay valid until the process ends. A
 * DeviceStore guarded by one mutex keeps every Device ever made, plus a current list and main
 * device rebuilt from the backend on each FirstDevice and MainDevice call. NextDevice walks that
 * list without rebuilding it, so a walk should start from FirstDevice. MainDisplayId and
 * ActiveDisplayList ask the backend directly and bypass the store.
 */
#include "displayservices/Devices.h"

#include <memory>
#include <mutex>
#include <vector>

#include "displayservices/Backend.h"

namespace ds {

namespace {

// Every device ever handed out lives until the process ends, so a device
// kept across a change of monitors never dangles; the current list points
// into this store.
struct DeviceStore {
    std::mutex lock;
    std::vector<std::unique_ptr<Device>> all;
    std::vector<const Device*> current;
    const Device* main = nullptr;

    const Device* Intern(const DisplayInfo& d) {
        Rect bounds;
        SetRect(bounds, d.x, d.y, d.x + d.width, d.y + d.height);
        for (const auto& dev : all) {
            // A device is reused only when id, depth and bounds all match. A display that moves or
            // changes depth gets a new Device, and the old one stays in all.
            if (dev->id == d.id && dev->pixMap.pixelSize == d.depth && dev->pixMap.bounds == bounds)
                return dev.get();
        }
        // Device pixel maps own no memory (rowBytes 0, baseAddr null); the display id goes in the
        // screen field, which CopyBits passes to ReadArea as the source.
        all.push_back(std::make_unique<Device>(Device{d.id, PixMap{bounds, d.depth, 0, nullptr, d.id}}));
        return all.back().get();
    }

    void Refresh() {
        std::vector<DisplayInfo> displays;
        std::size_t mainIndex = 0;
        current.clear();
        main = nullptr;
        // The list is cleared first, so a failed query leaves no devices and no main device.
        if (!CurrentBackend().Displays(displays, mainIndex)) return;
        for (const DisplayInfo& d : displays) current.push_back(Intern(d));
        // A main index outside the list leaves main null.
        if (mainIndex < current.size()) main = current[mainIndex];
    }
};

DeviceStore& Store() {
    static DeviceStore store;
    return store;
}

}  // namespace

const Device* FirstDevice() {
    DeviceStore& s = Store();
    std::lock_guard<std::mutex> g(s.lock);
    s.Refresh();
    return s.current.empty() ? nullptr : s.current.front();
}

const Device* NextDevice(const Device* device) {
    DeviceStore& s = Store();
    std::lock_guard<std::mutex> g(s.lock);
    for (std::size_t i = 0; i < s.current.size(); ++i)
        if (s.current[i] == device) return i + 1 < s.current.size() ? s.current[i + 1] : nullptr;
    return nullptr;
}

const Device* MainDevice() {
    DeviceStore& s = Store();
    std::lock_guard<std::mutex> g(s.lock);
    s.Refresh();
    return s.main;
}

const PixMap* DevicePixMap(const Device* device) { return device ? &device->pixMap : nullptr; }

DisplayId MainDisplayId() {
    std::vector<DisplayInfo> displays;
    std::size_t mainIndex = 0;
    // Returns 0 both on failure and when the main index is out of range; 0 is never a display id
    // that FindDisplay accepts.
    if (!CurrentBackend().Displays(displays, mainIndex) || mainIndex >= displays.size()) return 0;
    return displays[mainIndex].id;
}

std::int32_t ActiveDisplayList(std::uint32_t maxCount, DisplayId* list, std::uint32_t* count) {
    std::vector<DisplayId> ids;
    if (!CurrentBackend().ActiveDisplayIds(ids)) {
        *count = 0;
        // Failure returns 1 with count 0; success returns 0 with at most maxCount ids copied, and
        // any further ids are dropped.
        return 1;
    }
    std::uint32_t n = 0;
    for (DisplayId id : ids) {
        if (n == maxCount) break;
        list[n++] = id;
    }
    *count = n;
    return 0;
}

}  // namespace ds
