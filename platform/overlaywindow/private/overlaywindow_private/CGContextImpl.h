// Internal to the platform layer: the Qt side of the drawing context and of
// its images.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QTransform>
#include <functional>
#include <optional>
#include <vector>

#include "overlaywindow/CGContextZolt.h"
#include "overlaywindow/CGImageZolt.h"

struct CGImageZolt::Impl {
    QImage image;  // Format_ARGB32_Premultiplied
};

struct CGContextZolt::Impl {
    struct GState {
        QTransform ctm;  // user space to device space (both y upwards)
        QColor fill{0, 0, 0};
        QColor stroke{0, 0, 0};
        qreal lineWidth = 1.0;
        std::optional<QFont> font;
    };

    QImage image;  // Format_ARGB32_Premultiplied, top row first
    GState gs;
    std::vector<GState> saved;
    QPainterPath path;  // in device space, y upwards
    // Set by the window that shows the image; called by Flush.
    std::function<void()> onFlush;

    // Device space (y upwards) to image pixels (y downwards).
    QTransform Flip() const { return QTransform(1, 0, 0, -1, 0, image.height()); }
    // A new size; the pixels drawn so far keep their place from the top left.
    void Resize(int width, int height);
};
