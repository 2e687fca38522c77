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

// Premultiplied source-over of pixel s on pixel d, exactly as the painter
// blends: d's two 8-bit channel pairs scaled by (255 - alpha of s) / 255.
inline QRgb BlendOver(QRgb s, QRgb d) {
    const std::uint32_t sa = qAlpha(s);
    if (sa == 255u) return s;
    if (s == 0u) return d;
    const std::uint32_t a = 255u - sa;
    std::uint32_t rb = (d & 0xff00ffu) * a;
    rb = ((rb + ((rb >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    std::uint32_t ag = ((d >> 8) & 0xff00ffu) * a;
    ag = (ag + ((ag >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return s + (rb | ag);
}

struct CGImageZolt::Impl {
    // Format_ARGB32_Premultiplied. While mask is set, image holds the
    // picture's pixels without it: both are shared copies (a later change
    // to the picture or its mask detaches them and does not show here), and
    // the mask is applied when the pixels are first needed, or on the fly
    // while drawing.
    QImage image;
    QImage mask;  // 32-bit, of the image's size; null once applied

    // The pixels with the mask applied.
    const QImage& Pixels();
    // Draws the pixels (mask applied) over target with their top left
    // corner at pixel (x, y), unscaled, as a painter would with source-over.
    void DrawOver(QImage& target, int x, int y) const;
};

struct CGContextZolt::Impl {
    struct GState {
        QTransform ctm;  // user space to device space (both y upwards)
        QColor fill{0, 0, 0};
        QColor stroke{0, 0, 0};
        qreal lineWidth = 1.0;
        std::optional<QFont> font;
    };

    // What a stroke leaves on a transparent image: runs of premultiplied
    // pixels. Blended over the image, source-over, they give the pixels
    // that stroking straight onto it gives, so a stroke drawn again (the
    // lens's frame, every time it is rebuilt) is blended, not rasterised.
    struct Stroke {
        std::vector<qreal> key;  // what was stroked, how and where
        std::vector<std::pair<int, int>> runs;  // first pixel (y * width + x), count
        std::vector<QRgb> pixels;
    };

    QImage image;  // Format_ARGB32_Premultiplied, top row first
    GState gs;
    std::vector<Stroke> strokes;  // the last few, the latest first
    std::vector<GState> saved;
    QPainterPath path;  // in device space, y upwards
    // Set by the window that shows the image; called by Flush.
    std::function<void()> onFlush;

    // Device space (y upwards) to image pixels (y downwards).
    QTransform Flip() const { return QTransform(1, 0, 0, -1, 0, image.height()); }
    // A new size; the pixels drawn so far keep their place from the top left.
    void Resize(int width, int height);
};
