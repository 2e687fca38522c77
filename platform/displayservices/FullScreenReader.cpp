#include "displayservices/FullScreenReader.h"

#include <new>

#include "displayservices/Backend.h"

namespace ds {

struct FullScreenReader {
    DisplayInfo display;
};

FullScreenReader* OpenFullScreenReader(DisplayId id) {
    DisplayInfo d{};
    if (!CurrentBackend().FindDisplay(id, d)) return nullptr;
    return new (std::nothrow) FullScreenReader{d};
}

void FullScreenReaderViewport(const FullScreenReader* reader, std::int32_t* width, std::int32_t* height) {
    *width = reader ? reader->display.width : 0;
    *height = reader ? reader->display.height : 0;
}

bool ReadFullScreenPixels(FullScreenReader* reader, std::uint8_t* buffer) {
    return reader && buffer && CurrentBackend().ReadDisplay(reader->display, buffer);
}

void CloseFullScreenReader(FullScreenReader* reader) { delete reader; }

}  // namespace ds
