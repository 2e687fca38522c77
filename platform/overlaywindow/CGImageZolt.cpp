#include "overlaywindow/CGImageZolt.h"

#include "overlaywindow_private/CGContextImpl.h"
#include "rbframework_private/PictureImpl.h"

CGImageZolt::CGImageZolt() : d_(std::make_unique<Impl>()) {}
CGImageZolt::~CGImageZolt() = default;

std::int32_t CGImageZolt::Width() const { return d_->image.width(); }
std::int32_t CGImageZolt::Height() const { return d_->image.height(); }

namespace {

// x * a / 255, rounded, for 8-bit x and a.
inline std::uint32_t scale255(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = x * a + 128;
    return (t + (t >> 8)) >> 8;
}

// The picture with the mask's inverted grey level as extra opacity (black
// shows, white hides), in one pass over premultiplied pixels.
QImage applyMask(const QImage& src, const QImage& maskImage) {
    QImage mask = maskImage.format() == QImage::Format_ARGB32_Premultiplied || maskImage.format() == QImage::Format_ARGB32 ||
                          maskImage.format() == QImage::Format_RGB32
                      ? maskImage
                      : maskImage.convertToFormat(QImage::Format_ARGB32);
    if (mask.size() != src.size()) mask = mask.scaled(src.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    const int w = src.width(), h = src.height();
    for (int y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const std::uint32_t a = 255u - static_cast<std::uint32_t>(qGray(m[x]));
            const QRgb p = s[x];
            if (a == 255u) {
                d[x] = p;
            } else if (a == 0u) {
                d[x] = 0;
            } else {
                d[x] = (scale255(qAlpha(p), a) << 24) | (scale255(qRed(p), a) << 16) |
                       (scale255(qGreen(p), a) << 8) | scale255(qBlue(p), a);
            }
        }
    }
    return out;
}

}  // namespace

rb::Ref<CGImageZolt> CGCreateImageZolt(const rb::Ref<rb::Picture>& picture, const rb::Ref<rb::Picture>& mask) {
    rb::Picture& pic = picture.deref();
    auto image = rb::New<CGImageZolt>();
    QImage& out = image->impl().image;
    const QImage& src = pic.impl().image;
    if (mask && !src.isNull()) {
        out = applyMask(src.format() == QImage::Format_ARGB32_Premultiplied
                            ? src
                            : src.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                        mask->impl().image);
    } else {
        out = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        out.detach();  // a fixed copy: later drawing on the picture does not change it
    }
    return image;
}
