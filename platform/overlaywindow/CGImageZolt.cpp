/*
 * Holds a picture as premultiplied 32-bit pixels plus an optional mask of the same size.
 * CGCreateImageZolt converts the picture and stretches the mask to fit it. DrawOver applies the
 * mask per pixel while blending onto a target. Pixels applies the mask once, keeps the result and
 * drops the mask.
 */
#include "overlaywindow/CGImageZolt.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "overlaywindow_private/CGContextImpl.h"
#include "rbframework_private/PictureImpl.h"

CGImageZolt::CGImageZolt() : d_(std::make_unique<Impl>()) {}
CGImageZolt::~CGImageZolt() = default;

std::int32_t CGImageZolt::Width() const { return d_->image.width(); }
std::int32_t CGImageZolt::Height() const { return d_->image.height(); }

namespace {

// The mask as 32-bit pixels of size, stretched when it has another size.
QImage maskOfSize(const QImage& maskImage, QSize size) {
    // Formats that are already 32 bits per pixel are kept, so their scan lines read as QRgb; other
    // formats become ARGB32. A 10x10 mask for a 20x5 image is then stretched to 20x5.
    const QImage::Format f = maskImage.format();
    QImage mask = f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_ARGB32 || f == QImage::Format_RGB32
                      ? maskImage
                      : maskImage.convertToFormat(QImage::Format_ARGB32);
    if (mask.size() != size) mask = mask.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return mask;
}

}  // namespace

// Image and mask share one size, so one row index serves both. Clearing the mask makes every later
// call return the stored image without looping.
const QImage& CGImageZolt::Impl::Pixels() {
    if (mask.isNull()) return image;
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    for (int y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const auto* m = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) d[x] = rb::MaskPixel(s[x], m[x]);
    }
    image = out;
    mask = QImage();
    return image;
}

void CGImageZolt::Impl::DrawOver(QImage& target, int x, int y) const {
    // Clips the placement to the target: x = -3 with width 10 on a 100-wide target gives columns 0
    // to 6, and the source starts at its column 3.
    const QRect cut = QRect(x, y, image.width(), image.height()) & target.rect();
    if (cut.isEmpty()) return;
    for (int ty = cut.top(); ty <= cut.bottom(); ++ty) {
        const auto* s = reinterpret_cast<const QRgb*>(image.constScanLine(ty - y)) + (cut.left() - x);
        const auto* m = mask.isNull() ? nullptr : reinterpret_cast<const QRgb*>(mask.constScanLine(ty - y)) + (cut.left() - x);
        auto* d = reinterpret_cast<QRgb*>(target.scanLine(ty)) + cut.left();
        int i = 0;
        const int n = cut.width();
#if defined(__SSE2__)
        // Four pixels at a time where they are all opaque and shown as they
        // are (they replace the target's), or all hidden.
        const __m128i colour = _mm_set1_epi32(0xFFFFFF), opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        for (; i + 4 <= n; i += 4) {
            const __m128i grey =
                m ? _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + i)), colour) : _mm_setzero_si128();
            // All four mask pixels are white, so nothing is drawn for this group.
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(grey, colour)) == 0xFFFF) continue;
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            // A lane is shown unchanged only with a black mask and alpha 0xFF, so the group is
            // stored without blending.
            const __m128i shown = _mm_and_si128(_mm_cmpeq_epi32(grey, _mm_setzero_si128()),
                                                _mm_cmpeq_epi32(_mm_and_si128(v, opaque), opaque));
            if (_mm_movemask_epi8(shown) == 0xFFFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
                continue;
            }
            // In a mixed group, each pixel takes the same path as the scalar loop below.
            for (int k = i; k < i + 4; ++k) {
                const QRgb g = m ? m[k] & 0xFFFFFFu : 0u;
                if (g != 0xFFFFFFu) d[k] = BlendOver(g == 0u ? s[k] : rb::MaskPixel(s[k], m[k]), d[k]);
            }
        }
#endif
        // Finishes the pixels left after the four-wide groups, or the whole row without SSE2.
        for (; i < n; ++i) {
            // White hides, black shows as it is: the mask's common pixels.
            const QRgb grey = m ? m[i] & 0xFFFFFFu : 0u;
            if (grey == 0xFFFFFFu) continue;
            d[i] = BlendOver(grey == 0u ? s[i] : rb::MaskPixel(s[i], m[i]), d[i]);
        }
    }
}

rb::Ref<CGImageZolt> CGCreateImageZolt(const rb::Ref<rb::Picture>& picture, const rb::Ref<rb::Picture>& mask) {
    rb::Picture& pic = picture.deref();
    auto image = rb::New<CGImageZolt>();
    CGImageZolt::Impl& out = image->impl();
    // Shared copies, not deep ones: writing on the picture or the mask later
    // (through a painter or their bits) detaches them from these.
    out.image = pic.impl().image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // A null image gets no mask, and the mask takes the converted image's size, which DrawOver and
    // Pixels rely on when indexing.
    if (mask && !out.image.isNull()) out.mask = maskOfSize(mask->impl().image, out.image.size());
    return image;
}
