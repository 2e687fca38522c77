#include "overlaywindow/CGContextZolt.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "overlaywindow_private/CGContextImpl.h"
#include "rbframework_private/Fonts.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr qreal kMiterLimit = 10.0;

double unit(float v) { return std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), 0.0, 1.0); }

QColor colour(float r, float g, float b, float a) { return QColor::fromRgbF(unit(r), unit(g), unit(b), unit(a)); }

QRectF rectOf(const rb::Ref<CGRectZolt>& rect) {
    const CGRectZolt& r = rect.deref();
    return QRectF(r.X, r.Y, r.Width, r.Height).normalized();
}

// Runs f with a painter on target (the image, unless told) whose
// transformation maps user space to image pixels; does nothing when there
// is no image.
template <class F>
void paint(CGContextZolt::Impl& d, const QTransform& toDevice, F f, QImage* target = nullptr) {
    if (d.image.isNull()) return;
    QPainter p(target ? target : &d.image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setTransform(toDevice * d.Flip());
    f(p);
}

constexpr std::size_t kStrokesKept = 4;

// A stroke's key: the kind of figure, its points (in user space), the
// transformation, the pen and the image size, all exactly.
std::vector<qreal> strokeKey(const CGContextZolt::Impl& d, qreal kind, const QPainterPath& figure) {
    const QTransform& m = d.gs.ctm;
    const QRgba64 c = d.gs.stroke.rgba64();
    std::vector<qreal> key{kind,     qreal(d.image.width()), qreal(d.image.height()),
                           m.m11(),  m.m12(),                m.m13(),
                           m.m21(),  m.m22(),                m.m23(),
                           m.m31(),  m.m32(),                m.m33(),
                           d.gs.lineWidth, qreal(c.red()),   qreal(c.green()),
                           qreal(c.blue()), qreal(c.alpha()), qreal(figure.fillRule())};
    key.reserve(key.size() + 3 * static_cast<std::size_t>(figure.elementCount()));
    for (int i = 0; i < figure.elementCount(); ++i) {
        const QPainterPath::Element e = figure.elementAt(i);
        key.insert(key.end(), {qreal(e.type), e.x, e.y});
    }
    return key;
}

// The image pixels that a stroke of figure (in user space) can reach: the
// pen's reach at a mitred corner (the miter limit counts in pen widths), and
// a pixel of smoothing on each side.
QRect strokeReach(const CGContextZolt::Impl& d, const QPainterPath& figure) {
    const QRect all = d.image.rect();
    const qreal reach = d.gs.lineWidth * kMiterLimit;
    const QRectF box = (d.gs.ctm * d.Flip())
                           .mapRect(figure.controlPointRect().adjusted(-reach, -reach, reach, reach))
                           .adjusted(-2, -2, 2, 2);
    const bool finite = std::isfinite(box.left()) && std::isfinite(box.top()) && std::isfinite(box.right()) &&
                        std::isfinite(box.bottom());
    return finite ? box.intersected(QRectF(all)).toAlignedRect() & all : all;
}

// Strokes figure with draw (a painter call), blending the pixels that the
// same stroke left before when it was made lately, or keeping those it
// leaves now for the next time.
//
// Only a pen wider than a pixel at scale 1: its outline is filled once,
// each pixel taking one coverage, which is what makes blending its layer
// exact. A thinner pen is drawn as hairlines that may touch a pixel twice.
template <class F>
void stroke(CGContextZolt::Impl& d, qreal kind, const QPainterPath& figure, F draw) {
    if (d.image.isNull()) return;
    if (d.gs.lineWidth <= 1 || d.gs.ctm.type() > QTransform::TxTranslate) {
        paint(d, d.gs.ctm, draw);
        return;
    }
    std::vector<qreal> key = strokeKey(d, kind, figure);
    auto hit = std::find_if(d.strokes.begin(), d.strokes.end(), [&](const auto& s) { return s.key == key; });
    if (hit == d.strokes.end()) {
        // The layer has the image's size, so that the stroke falls on it
        // exactly as on the image; only the part it can reach is cleared
        // and read.
        QImage layer(d.image.size(), QImage::Format_ARGB32_Premultiplied);
        const QRect cut = strokeReach(d, figure);
        for (int y = cut.top(); y <= cut.bottom(); ++y)
            std::memset(layer.scanLine(y) + cut.left() * 4, 0, static_cast<std::size_t>(cut.width()) * 4);
        paint(d, d.gs.ctm, draw, &layer);
        CGContextZolt::Impl::Stroke s{std::move(key), {}, {}};
        const int w = layer.width();
        for (int y = cut.top(); y <= cut.bottom(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
            for (int x = cut.left(), end = cut.right() + 1; x < end;) {
                while (x < end && row[x] == 0) ++x;
                const int start = x;
                while (x < end && row[x] != 0) s.pixels.push_back(row[x++]);
                if (x > start) s.runs.emplace_back(y * w + start, x - start);
            }
        }
        if (d.strokes.size() == kStrokesKept) d.strokes.pop_back();
        hit = d.strokes.insert(d.strokes.begin(), std::move(s));
    } else if (hit != d.strokes.begin()) {
        std::rotate(d.strokes.begin(), hit, hit + 1);
        hit = d.strokes.begin();
    }
    auto* bits = reinterpret_cast<QRgb*>(d.image.bits());
    const QRgb* from = hit->pixels.data();
    for (auto [first, count] : hit->runs)
        for (QRgb* to = bits + first; count-- > 0;) *to = BlendOver(*from++, *to), ++to;
}

QPen strokePen(const CGContextZolt::Impl::GState& gs) {
    QPen pen(gs.stroke, gs.lineWidth, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(kMiterLimit);
    return pen;
}

bool hasCurrentPoint(const QPainterPath& path) { return path.elementCount() > 0; }

// A pixel boundary, within the range of pixel numbers.
bool wholePixel(qreal v) { return std::floor(v) == v && std::fabs(v) < (1 << 30); }

}  // namespace

void CGContextZolt::Impl::Resize(int width, int height) {
    QImage next(std::max(width, 0), std::max(height, 0), QImage::Format_ARGB32_Premultiplied);
    next.fill(Qt::transparent);
    if (!image.isNull() && !next.isNull()) {
        QPainter p(&next);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(0, 0, image);
    }
    image = next;
}

CGContextZolt::CGContextZolt() : d_(std::make_unique<Impl>()) {}

CGContextZolt::CGContextZolt(std::int32_t width, std::int32_t height) : d_(std::make_unique<Impl>()) {
    d_->Resize(width, height);
}

CGContextZolt::~CGContextZolt() = default;

void CGContextZolt::ClearRect(const rb::Ref<CGRectZolt>& rect) {
    QRectF r = rectOf(rect);
    if (d_->image.isNull()) return;
    // On whole pixels (the usual case: the whole content), rows are zeroed
    // directly, ten times faster than through the painter.
    const QTransform toImage = d_->gs.ctm * d_->Flip();
    const QRectF px = toImage.mapRect(r);
    if (toImage.type() <= QTransform::TxScale && wholePixel(px.left()) && wholePixel(px.top()) &&
        wholePixel(px.right()) && wholePixel(px.bottom())) {
        const QRect cut = px.toRect() & d_->image.rect();
        for (int y = cut.top(); y <= cut.bottom(); ++y)
            std::memset(d_->image.scanLine(y) + cut.left() * 4, 0, static_cast<std::size_t>(cut.width()) * 4);
        return;
    }
    paint(*d_, d_->gs.ctm, [&](QPainter& p) {
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(r, Qt::transparent);
    });
}

void CGContextZolt::FillRect(const rb::Ref<CGRectZolt>& rect) {
    QRectF r = rectOf(rect);
    paint(*d_, d_->gs.ctm, [&](QPainter& p) { p.fillRect(r, d_->gs.fill); });
}

void CGContextZolt::StrokeRect(const rb::Ref<CGRectZolt>& rect) {
    QRectF r = rectOf(rect);
    // The outline as points, even for an empty rectangle.
    QPainterPath figure(r.topLeft());
    figure.lineTo(r.topRight());
    figure.lineTo(r.bottomRight());
    figure.lineTo(r.bottomLeft());
    figure.closeSubpath();
    stroke(*d_, 1, figure, [&](QPainter& p) {
        p.setPen(strokePen(d_->gs));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    });
}

void CGContextZolt::SetRGBFillColor(float red, float green, float blue, float alpha) {
    d_->gs.fill = colour(red, green, blue, alpha);
}

void CGContextZolt::SetRGBStrokeColor(float red, float green, float blue, float alpha) {
    d_->gs.stroke = colour(red, green, blue, alpha);
}

void CGContextZolt::SetLineWidth(float width) { d_->gs.lineWidth = width > 0 ? width : 0.0; }

void CGContextZolt::BeginPath() { d_->path = QPainterPath(); }

void CGContextZolt::MoveToPoint(float x, float y) { d_->path.moveTo(d_->gs.ctm.map(QPointF(x, y))); }

void CGContextZolt::AddLineToPoint(float x, float y) {
    if (hasCurrentPoint(d_->path)) d_->path.lineTo(d_->gs.ctm.map(QPointF(x, y)));
}

void CGContextZolt::AddQuadCurveToPoint(float cpx, float cpy, float x, float y) {
    if (hasCurrentPoint(d_->path))
        d_->path.quadTo(d_->gs.ctm.map(QPointF(cpx, cpy)), d_->gs.ctm.map(QPointF(x, y)));
}

void CGContextZolt::AddArc(float x, float y, float radius, float startAngle, float endAngle, bool clockwise) {
    // Counter-clockwise runs towards growing angles, clockwise towards
    // shrinking ones; a sweep the wrong way round goes the long way, and no
    // sweep goes beyond a full circle.
    double sweep = static_cast<double>(endAngle) - startAngle;
    if (!clockwise && sweep < 0) sweep = std::fmod(sweep, kTwoPi) + kTwoPi;
    if (clockwise && sweep > 0) sweep = std::fmod(sweep, kTwoPi) - kTwoPi;
    sweep = std::clamp(sweep, -kTwoPi, kTwoPi);
    // Qt's angles grow towards -y; in this y-upwards space they are mirrored.
    const double r = std::fabs(radius);
    const QRectF box(x - r, y - r, 2 * r, 2 * r);
    const double startDeg = -static_cast<double>(startAngle) * 180.0 / std::numbers::pi;
    QPainterPath arc;
    arc.arcMoveTo(box, startDeg);
    arc.arcTo(box, startDeg, -sweep * 180.0 / std::numbers::pi);
    arc = d_->gs.ctm.map(arc);
    // Appended element by element: a line from the current point (if any)
    // to the arc's start, then the arc's curves.
    QPainterPath& path = d_->path;
    for (int i = 0; i < arc.elementCount(); ++i) {
        const QPainterPath::Element e = arc.elementAt(i);
        if (e.isMoveTo()) {
            if (hasCurrentPoint(path))
                path.lineTo(e);
            else
                path.moveTo(e);
        } else if (e.isLineTo()) {
            path.lineTo(e);
        } else if (e.isCurveTo() && i + 2 < arc.elementCount()) {
            path.cubicTo(e, arc.elementAt(i + 1), arc.elementAt(i + 2));
            i += 2;
        }
    }
}

void CGContextZolt::ClosePath() {
    if (hasCurrentPoint(d_->path)) d_->path.closeSubpath();
}

void CGContextZolt::StrokePath() {
    QPainterPath path;
    std::swap(path, d_->path);
    if (path.isEmpty()) return;
    bool invertible = false;
    QTransform toUser = d_->gs.ctm.inverted(&invertible);
    if (!invertible) return;
    // Stroked in user space, so the line width follows the transformation in
    // force now, not the one under which the points were added.
    const QPainterPath figure = toUser.map(path);
    stroke(*d_, 2, figure, [&](QPainter& p) { p.strokePath(figure, strokePen(d_->gs)); });
}

void CGContextZolt::FillPath() {
    QPainterPath path;
    std::swap(path, d_->path);
    if (path.isEmpty()) return;
    path.setFillRule(Qt::WindingFill);
    paint(*d_, QTransform(), [&](QPainter& p) { p.fillPath(path, d_->gs.fill); });
}

void CGContextZolt::SaveGState() { d_->saved.push_back(d_->gs); }

void CGContextZolt::RestoreGState() {
    if (d_->saved.empty()) return;
    d_->gs = d_->saved.back();
    d_->saved.pop_back();
}

void CGContextZolt::TranslateCTM(float tx, float ty) { d_->gs.ctm.translate(tx, ty); }

void CGContextZolt::ScaleCTM(float sx, float sy) { d_->gs.ctm.scale(sx, sy); }

void CGContextZolt::SelectFont(const std::string& name, double size, std::int32_t /*encoding*/) {
    d_->gs.font = rb::MakeFont(name, size);
}

void CGContextZolt::ShowTextAtPoint(const std::string& text, float x, float y) {
    if (d_->image.isNull()) return;
    if (!d_->gs.font) d_->gs.font = rb::MakeFont("Helvetica", 12);
    // Glyphs are laid out y downwards from the baseline at (0, 0); mirrored
    // into this space they stand upright with the baseline at (x, y).
    QTransform glyphs(1, 0, 0, -1, x, y);
    paint(*d_, glyphs * d_->gs.ctm, [&](QPainter& p) {
        p.setFont(*d_->gs.font);
        p.setPen(d_->gs.fill);
        p.drawText(QPointF(0, 0), QString::fromStdString(text));
    });
}

void CGContextZolt::DrawPicture(const rb::Ref<CGImageZolt>& image, const rb::Ref<CGRectZolt>& rect) {
    CGImageZolt::Impl& img = image.deref().impl();
    const CGRectZolt& r = rect.deref();
    // The image's top row goes to the rectangle's top edge (y + height).
    QTransform upright(1, 0, 0, -1, r.X, static_cast<double>(r.Y) + r.Height);
    if (d_->image.isNull()) return;
    // Unscaled on whole pixels (the lens's case), the pixels are blended in
    // place, the mask applied on the way, as the painter would blend them.
    const QTransform toImage = upright * d_->gs.ctm * d_->Flip();
    if (toImage.type() <= QTransform::TxTranslate && r.Width == img.image.width() &&
        r.Height == img.image.height() && wholePixel(toImage.dx()) && wholePixel(toImage.dy())) {
        img.DrawOver(d_->image, static_cast<int>(toImage.dx()), static_cast<int>(toImage.dy()));
        return;
    }
    const QImage& pixels = img.Pixels();
    paint(*d_, upright * d_->gs.ctm, [&](QPainter& p) { p.drawImage(QRectF(0, 0, r.Width, r.Height), pixels); });
}

void CGContextZolt::Flush() {
    if (d_->onFlush) d_->onFlush();
}
