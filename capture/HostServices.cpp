#include "capture/HostServices.h"

#include <atomic>

namespace capture {

namespace {

std::atomic<HostLookupFunction> hostLookup{nullptr};

// One cached entry per wrapper, nil at load.
std::atomic<HostEntry> registerMethodEntry{nullptr};
std::atomic<HostEntry> enterMoviesEntry{nullptr};
std::atomic<HostEntry> buildPictureEntry{nullptr};

// The cached entry, or a fresh look-up of name stored in the cache (nil
// included).
template <class Function>
Function Resolve(std::atomic<HostEntry>& cache, const char* name) {
    HostEntry entry = cache.load(std::memory_order_relaxed);
    if (!entry) {
        HostLookupFunction lookup = hostLookup.load(std::memory_order_relaxed);
        entry = lookup ? lookup(name) : nullptr;
        cache.store(entry, std::memory_order_relaxed);
    }
    return reinterpret_cast<Function>(entry);
}

}  // namespace

void SetHostLookup(HostLookupFunction lookup) { hostLookup.store(lookup, std::memory_order_relaxed); }

HostLookupFunction HostLookup() { return hostLookup.load(std::memory_order_relaxed); }

std::int32_t HostRegisterMethod(const PluginMethodRecord* record) {
    using Entry = std::int32_t (*)(const PluginMethodRecord*);
    Entry entry = Resolve<Entry>(registerMethodEntry, "PluginRegisterMethod");
    return entry ? entry(record) : 0;
}

std::int32_t HostEnterMovies() {
    using Entry = std::int32_t (*)();
    Entry entry = Resolve<Entry>(enterMoviesEntry, "REALenterMovies");
    return entry ? entry() : 0;
}

HostPicture HostBuildPicture(ds::Offscreen* offscreen, std::uint8_t flag) {
    using Entry = HostPicture (*)(ds::Offscreen*, std::uint8_t);
    Entry entry = Resolve<Entry>(buildPictureEntry, "REALBuildPictureFromGWorld");
    if (entry) return entry(offscreen, flag);
    // No host takes the offscreen: it is ours to free, or it would be lost.
    ds::DisposeOffscreen(offscreen);
    return nullptr;
}

}  // namespace capture
