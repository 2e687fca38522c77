/*
 * Copies a screen area into a 32-bit pixel map, scaling it by nearest-neighbour sampling. The
 * source rectangle is clipped to the source bounds and read from the current backend in a single
 * ReadArea call. Each destination pixel inside the destination bounds then takes the source pixel
 * its position maps to, and destination pixels that map outside the area read are left as they
 * were. BeginScreenCopies and EndScreenCopies bracket a batch of copies, so the backend can fetch
 * an announced area once for all of them.
 */
#include "displayservices/CopyBits.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "displayservices/Backend.h"
#include "displayservices/PixelRows.h"

namespace ds {

void CopyBits(const PixMap* src, PixMap* dst, const Rect& srcRect, const Rect& dstRect) {
    // Only screen-backed sources (non-zero screen) and 32-bit destinations with memory are
    // handled; any other call returns without writing.
    if (!src || !dst || src->screen == 0 || !dst->baseAddr || dst->pixelSize != 32) return;
    Rect readable, writable;
    if (!SectRect(srcRect, src->bounds, readable) || !SectRect(dstRect, dst->bounds, writable)) return;
    if (EmptyRect(dstRect)) return;

    const std::int32_t aw = RectWidth(readable), ah = RectHeight(readable);
    // Left uninitialised: the read writes every pixel.
    const std::size_t count = static_cast<std::size_t>(aw) * static_cast<std::size_t>(ah);
    std::unique_ptr<std::uint32_t[]> pixels(new (std::nothrow) std::uint32_t[count]);
    // A failed allocation or read leaves the destination untouched.
    if (!pixels || !CurrentBackend().ReadArea(src->screen, readable.left, readable.top, aw, ah, pixels.get())) return;

    // Destination pixel (x, y) shows source pixel
    // (srcRect.left + (x - dstRect.left) * sw / dw, likewise for y); the
    // columns are worked out once for all rows.
    const std::int64_t sw = RectWidth(srcRect), sh = RectHeight(srcRect);
    const std::int64_t dw = RectWidth(dstRect), dh = RectHeight(dstRect);
    std::vector<std::int32_t> column(static_cast<std::size_t>(RectWidth(writable)));
    for (std::int32_t x = writable.left; x < writable.right; ++x) {
        // writable lies inside dstRect, so the offset is never negative and the division
        // truncates. For example, with sw = 100 and dw = 50, destination offset 3 gives
        // srcRect.left + 6.
        const std::int64_t sx = srcRect.left + (x - dstRect.left) * sw / dw;
        column[static_cast<std::size_t>(x - writable.left)] =
            sx < readable.left || sx >= readable.right ? -1 : static_cast<std::int32_t>(sx - readable.left);
    }
    // Where the columns are not stretched, those that have a source pixel
    // follow each other: [first, first + run) in the destination.
    std::size_t first = 0, run = 0;
    // With sw == dw, sx = srcRect.left + (x − dstRect.left) steps by one per column, so the
    // columns with a source pixel form one unbroken run and each row can be stored in one
    // StoreRgbRow call.
    if (sw == dw) {
        while (first < column.size() && column[first] < 0) ++first;
        while (first + run < column.size() && column[first + run] >= 0) ++run;
    }
    for (std::int32_t y = writable.top; y < writable.bottom; ++y) {
        const std::int64_t sy = srcRect.top + (y - dstRect.top) * sh / dh;
        // Rows that map outside the area read keep their old contents.
        if (sy < readable.top || sy >= readable.bottom) continue;
        const std::uint32_t* from = pixels.get() + static_cast<std::size_t>(sy - readable.top) * aw;
        // The destination offset is relative to dst->bounds at 4 bytes per pixel, and each row
        // starts at rowBytes.
        std::uint8_t* to = dst->baseAddr + static_cast<std::size_t>(y - dst->bounds.top) * dst->rowBytes +
                           static_cast<std::size_t>(writable.left - dst->bounds.left) * 4;
        if (run > 0) {
            StoreRgbRow(from + column[first], to + first * 4, static_cast<std::int32_t>(run));
            continue;
        }
        // The per-pixel path serves stretched copies, and equal widths where no column has a
        // source pixel.
        for (std::size_t i = 0; i < column.size(); ++i)
            if (column[i] >= 0) StorePixel(to + i * 4, from[column[i]]);
    }
}

void BeginScreenCopies(const Rect& screenArea) {
    CurrentBackend().BeginAreaReads(screenArea.left, screenArea.top, RectWidth(screenArea), RectHeight(screenArea));
}

void EndScreenCopies() { CurrentBackend().EndAreaReads(); }

}  // namespace ds
