// Internal to the platform layer: the Qt image behind a Picture.
#pragma once

#include <QImage>
#include <cstdint>

#include "rbframework/Picture.h"

namespace rb {

struct Picture::Impl {
    QImage image;  // Format_ARGB32_Premultiplied
    // Set while image holds adopted pixels in another order: turns them,
    // where they are, into the order of the image's format. Called once, on
    // the first use of the pixels; the size is right before.
    void (*pendingConversion)(QImage&) = nullptr;
};

// x * a / 255, rounded, for 8-bit x and a.
inline std::uint32_t Scale255(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = x * a + 128;
    return (t + (t >> 8)) >> 8;
}

// A premultiplied pixel p under the mask pixel m: the mask's inverted grey
// level is extra opacity (black shows, white hides, grey in between).
inline QRgb MaskPixel(QRgb p, QRgb m) {
    const std::uint32_t a = 255u - static_cast<std::uint32_t>(qGray(m));
    if (a == 255u) return p;
    if (a == 0u) return 0;
    return (Scale255(qAlpha(p), a) << 24) | (Scale255(qRed(p), a) << 16) | (Scale255(qGreen(p), a) << 8) |
           Scale255(qBlue(p), a);
}

// The picture's pixels with its mask applied as alpha (black shows, white
// hides, grey in between). Without a mask, the picture itself.
QImage MaskedImage(Picture& pic);

// Wraps a Qt image (converted to premultiplied ARGB) as a new picture.
Ref<Picture> PictureFromImage(QImage image, std::int32_t depth = 32);

}  // namespace rb
