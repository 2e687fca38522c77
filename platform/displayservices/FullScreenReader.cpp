#include "displayservices/FullScreenReader.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "displayservices/Backend.h"

namespace ds {

struct FullScreenReader {
    DisplayInfo display;
    std::unique_ptr<DisplayRead> started;  // the read asked for at opening, until it is collected
};

FullScreenReader* OpenFullScreenReader(DisplayId id) {
    DisplayInfo d{};
    Backend& backend = CurrentBackend();
    if (!backend.FindDisplay(id, d)) return nullptr;
    auto* reader = new (std::nothrow) FullScreenReader{d, nullptr};
    if (!reader) return nullptr;
    try {
        reader->started = backend.StartDisplayRead(d);
    } catch (const std::bad_alloc&) {
        // Not started: read when asked for.
    }
    return reader;
}

void FullScreenReaderViewport(const FullScreenReader* reader, std::int32_t* width, std::int32_t* height) {
    *width = reader ? reader->display.width : 0;
    *height = reader ? reader->display.height : 0;
}

namespace {

// The caller's buffer of a large display is fresh memory from the system
// more often than not (the C library maps allocations of its size anew each
// time), whose every 4 KiB page faults as the read first writes it: asked
// for in huge pages instead, it faults once per 2 MiB. Only the whole huge
// pages inside the buffer are asked for; the contents stay as they are.
void PreferHugePages(std::uint8_t* buffer, std::size_t bytes) {
    constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(buffer);
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + bytes) & ~(kHuge - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace

bool ReadFullScreenPixels(FullScreenReader* reader, std::uint8_t* buffer) {
    if (!reader || !buffer) return false;
    PreferHugePages(buffer, static_cast<std::size_t>(reader->display.width) * reader->display.height * 4);
    if (!reader->started) return CurrentBackend().ReadDisplay(reader->display, buffer);
    const std::unique_ptr<DisplayRead> read = std::move(reader->started);
    return read->Collect(buffer);
}

void CloseFullScreenReader(FullScreenReader* reader) { delete reader; }

}  // namespace ds
