// Internal to the platform layer: the Qt image behind a Picture.
#pragma once

#include <QImage>

#include "rbframework/Picture.h"

namespace rb {

struct Picture::Impl {
    QImage image;  // Format_ARGB32_Premultiplied
};

// The picture's pixels with its mask applied as alpha (black shows, white
// hides, grey in between). Without a mask, the picture itself.
QImage MaskedImage(Picture& pic);

// Wraps a Qt image (converted to premultiplied ARGB) as a new picture.
Ref<Picture> PictureFromImage(QImage image, std::int32_t depth = 32);

}  // namespace rb
