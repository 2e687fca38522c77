#include "rbframework/Picture.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <utility>

#include "rbframework_private/PictureImpl.h"
#include "rbframework_private/Fonts.h"

namespace rb {

static QColor toQColor(Color c) { return QColor((c >> 16) & 255, (c >> 8) & 255, c & 255); }

Graphics::Graphics(Picture* owner) : owner_(owner) {}

void Graphics::FillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    QPainter p(&owner_->impl().image);
    p.fillRect(QRect(x, y, w, h), toQColor(foreColor_));
}

void Graphics::FillOval(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    QPainter p(&owner_->impl().image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(toQColor(foreColor_));
    p.drawEllipse(QRectF(x, y, w, h));
}

void Graphics::DrawPicture(const Ref<Picture>& pic, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                           std::int32_t sx, std::int32_t sy, std::int32_t sw, std::int32_t sh) {
    Picture& src = pic.deref();
    QImage img = MaskedImage(src);
    QPainter p(&owner_->impl().image);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(x, y, w, h), img, QRectF(sx, sy, sw, sh));
}

void Graphics::DrawPicture(const Ref<Picture>& pic, std::int32_t x, std::int32_t y) {
    Picture& src = pic.deref();
    DrawPicture(pic, x, y, src.Width(), src.Height(), 0, 0, src.Width(), src.Height());
}

double Graphics::StringWidth(const std::string& text) {
    QFontMetricsF fm(MakeFont(textFont_, textSize_));
    return fm.horizontalAdvance(QString::fromStdString(text));
}

Picture::Picture(std::int32_t width, std::int32_t height, std::int32_t depth)
    : d_(std::make_unique<Impl>()), depth_(depth) {
    d_->image = QImage(width > 0 ? width : 0, height > 0 ? height : 0, QImage::Format_ARGB32_Premultiplied);
    d_->image.fill(Qt::white);
}

Picture::~Picture() = default;

std::int32_t Picture::Width() const { return d_->image.width(); }
std::int32_t Picture::Height() const { return d_->image.height(); }

Ref<Graphics> Picture::Graphics() {
    if (!graphics_) graphics_ = New<rb::Graphics>(this);
    return graphics_;
}

Ref<Picture> Picture::Mask() {
    if (!mask_) {
        // Made black straight away, not white first.
        mask_ = New<Picture>(0, 0, 8);
        mask_->d_->image = QImage(Width(), Height(), QImage::Format_ARGB32_Premultiplied);
        mask_->d_->image.fill(Qt::black);
    }
    return mask_;
}

Picture::Impl& Picture::impl() {
    if (d_->pendingConversion) std::exchange(d_->pendingConversion, nullptr)(d_->image);
    return *d_;
}

std::uint32_t* Picture::Bits() { return reinterpret_cast<std::uint32_t*>(impl().image.bits()); }
const std::uint32_t* Picture::Bits() const {
    return reinterpret_cast<const std::uint32_t*>(const_cast<Picture*>(this)->impl().image.constBits());
}
std::int32_t Picture::BytesPerRow() const { return static_cast<std::int32_t>(d_->image.bytesPerLine()); }

Ref<Picture> NewPicture(std::int32_t width, std::int32_t height, std::int32_t depth) {
    if (width <= 0 || height <= 0) return {};
    auto pic = New<Picture>(width, height, depth);
    if (pic->impl().image.isNull()) return {};
    return pic;
}

QImage MaskedImage(Picture& pic) {
    const QImage& src = pic.impl().image;
    if (!pic.HasMask()) return src;
    const QImage& mask = pic.Mask()->impl().image;
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    const int w = out.width(), h = out.height();
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        const auto* mrow = y < mask.height() ? reinterpret_cast<const QRgb*>(mask.constScanLine(y)) : nullptr;
        auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
        // Where the mask does not reach, the picture shows.
        for (int x = 0; x < w; ++x) d[x] = (mrow && x < mask.width()) ? MaskPixel(row[x], mrow[x]) : row[x];
    }
    return out;
}

Ref<Picture> PictureFromImage(QImage image, std::int32_t depth) {
    auto pic = New<Picture>(0, 0, depth);
    pic->impl().image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return pic;
}

}  // namespace rb
