#include "overlaywindow/CGImageZolt.h"

#include "overlaywindow_private/CGContextImpl.h"
#include "rbframework_private/PictureImpl.h"

CGImageZolt::CGImageZolt() : d_(std::make_unique<Impl>()) {}
CGImageZolt::~CGImageZolt() = default;

std::int32_t CGImageZolt::Width() const { return d_->image.width(); }
std::int32_t CGImageZolt::Height() const { return d_->image.height(); }

rb::Ref<CGImageZolt> CGCreateImageZolt(const rb::Ref<rb::Picture>& picture, const rb::Ref<rb::Picture>& mask) {
    rb::Picture& pic = picture.deref();
    auto image = rb::New<CGImageZolt>();
    QImage& out = image->impl().image;
    out = pic.impl().image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    out.detach();  // a fixed copy: later drawing on the picture does not change it
    if (mask && !out.isNull()) {
        // Black shows, white hides: the alpha is the inverted grey level.
        QImage alpha = mask->impl().image.convertToFormat(QImage::Format_Grayscale8);
        if (alpha.size() != out.size())
            alpha = alpha.scaled(out.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        alpha.invertPixels();
        out.setAlphaChannel(alpha);
    }
    return image;
}
