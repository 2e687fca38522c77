#include "displayservices/FullScreenReader.h"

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

bool ReadFullScreenPixels(FullScreenReader* reader, std::uint8_t* buffer) {
    if (!reader || !buffer) return false;
    if (!reader->started) return CurrentBackend().ReadDisplay(reader->display, buffer);
    const std::unique_ptr<DisplayRead> read = std::move(reader->started);
    return read->Collect(buffer);
}

void CloseFullScreenReader(FullScreenReader* reader) { delete reader; }

}  // namespace ds
