#include "rbframework/Picture.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "rbframework_private/PictureImpl.h"
#include "rbframework_private/Fonts.h"

namespace rb {

namespace {

// Pixel memory of pictures, kept for reuse. The lens makes pictures of the
// same few sizes again and again; fresh memory of that size comes from the
// kernel each time, a page fault per page, and goes back when it is freed.
// A few blocks of the lens's sizes are kept instead (the small ones are
// cheap anyway, and a larger picture is rare enough not to be worth holding
// on to); a block is reused only for a picture of its exact size. At most
// 4 MiB stays kept.
class PixelMemory {
public:
    static constexpr qsizetype kSmallest = 64 * 1024;
    static constexpr std::size_t kKept = 4;
    static constexpr qsizetype kKeptBytes = 1024 * 1024;

    // Memory of bytes, from the blocks kept when one fits.
    void* Take(qsizetype bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = free_.begin(); it != free_.end(); ++it)
                if (it->bytes == bytes) {
                    void* p = it->memory;
                    free_.erase(it);
                    return p;
                }
        }
        return std::malloc(static_cast<std::size_t>(bytes));
    }

    // Keeps the block for the next picture of its size, or frees it; the
    // block kept longest goes first.
    void Give(void* memory, qsizetype bytes) {
        void* drop = memory;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (bytes <= kKeptBytes) {
                free_.push_back({memory, bytes});
                drop = nullptr;
                if (free_.size() > kKept) {
                    drop = free_.front().memory;
                    free_.erase(free_.begin());
                }
            }
        }
        std::free(drop);
    }

private:
    struct Block {
        void* memory;
        qsizetype bytes;
    };
    std::mutex mutex_;
    std::vector<Block> free_;
};

PixelMemory& Memory() {
    static auto* memory = new PixelMemory;  // outlives every picture, even static ones
    return *memory;
}

// The head of a block: its size. The pixels follow, 16-byte aligned.
struct alignas(16) Lease {
    qsizetype bytes;
};

void GiveBack(void* info) {
    auto* lease = static_cast<Lease*>(info);
    // The pixels start where the lease ends.
    Memory().Give(lease, lease->bytes);
}

// A premultiplied ARGB image of width x height, every pixel colour, in
// memory that returns to the kept blocks when the last copy of the image
// goes (a copy that is written on gets memory of its own first). Filled in
// place: QImage::fill hands an image this large to worker threads, which
// costs more than the fill.
QImage NewImage(std::int32_t width, std::int32_t height, QRgb colour) {
    const int w = width > 0 ? width : 0, h = height > 0 ? height : 0;
    const qsizetype pixels = static_cast<qsizetype>(w) * h * 4;
    QImage image;
    if (pixels < PixelMemory::kSmallest || pixels > PixelMemory::kKeptBytes) {
        image = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    } else {
        const qsizetype bytes = static_cast<qsizetype>(sizeof(Lease)) + pixels;
        void* memory = Memory().Take(bytes);
        if (!memory) return QImage();
        auto* lease = new (memory) Lease{bytes};
        auto* bits = static_cast<uchar*>(memory) + sizeof(Lease);
        image = QImage(bits, w, h, static_cast<qsizetype>(w) * 4, QImage::Format_ARGB32_Premultiplied, &GiveBack, lease);
        if (image.isNull()) Memory().Give(memory, bytes);
    }
    if (!image.isNull()) {
        auto* p = reinterpret_cast<QRgb*>(image.bits());
        std::fill(p, p + image.sizeInBytes() / 4, colour);
    }
    return image;
}

}  // namespace

constexpr int kStretchBand = 64;  // rows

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
    // Band by band: the painter hands a smooth stretch over more rows to
    // worker threads, which costs more than it saves at these sizes.
    const QImage& target = owner_->impl().image;
    for (int top = 0; top < target.height(); top += kStretchBand) {
        p.setClipRect(QRect(0, top, target.width(), kStretchBand));
        p.drawImage(QRectF(x, y, w, h), img, QRectF(sx, sy, sw, sh));
    }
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
    d_->image = NewImage(width, height, 0xFFFFFFFFu);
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
        mask_->d_->image = NewImage(Width(), Height(), 0xFF000000u);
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
