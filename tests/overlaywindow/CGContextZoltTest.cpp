// The drawing context's pixels: bottom-left origin, paths transformed when
// their points are added, graphics state as a stack, upright text, masked
// pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "overlaywindow/CGContextZolt.h"
#include "overlaywindow/CGPointZolt.h"
#include "overlaywindow_private/CGContextImpl.h"
#include "rbframework/Picture.h"

namespace {

QRgb At(CGContextZolt& c, int x, int y) { return c.impl().image.pixel(x, y); }
bool Transparent(QRgb p) { return qAlpha(p) == 0; }
bool Opaque(QRgb p, int r, int g, int b) {
    return qAlpha(p) == 255 && qRed(p) == r && qGreen(p) == g && qBlue(p) == b;
}

// The lens frame as the drawing surface builds it: a unit circle scaled
// into the path, stroked after the scale is undone.
void LensFrame(CGContextZolt& c, float red = 200 / 255.0f, float green = 0) {
    c.SetRGBStrokeColor(red, green, 0, 1);
    c.SetLineWidth(10);
    c.BeginPath();
    c.SaveGState();
    c.TranslateCTM(150, 150);
    c.ScaleCTM(145, 145);
    c.MoveToPoint(1, 0);
    c.AddArc(0, 0, 1, 0, 6.2831855f, false);
    c.ClosePath();
    c.RestoreGState();
    c.StrokePath();
}

TEST(CGContextZolt, LensFrameIsARedRingOfTheLineWidth) {
    auto c = rb::New<CGContextZolt>(300, 300);
    LensFrame(*c);
    int ring = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 300; ++x) {
            const double r = std::hypot(x + 0.5 - 150, y + 0.5 - 150);
            const QRgb p = At(*c, x, y);
            if (r > 141 && r < 149) {
                ASSERT_TRUE(Opaque(p, 200, 0, 0)) << x << "," << y;
                ++ring;
            } else if (r < 139 || r > 151) {
                ASSERT_TRUE(Transparent(p)) << x << "," << y;
            }
        }
    }
    EXPECT_GT(ring, 6000);  // about 2 * pi * 145 * 8 pixels
}

TEST(CGContextZolt, StrokeRectIsABandAlongTheEdges) {
    auto c = rb::New<CGContextZolt>(450, 150);
    c->SetRGBStrokeColor(1, 0, 0, 1);
    c->SetLineWidth(10);
    c->StrokeRect(CGMakeRectZolt(5, 5, 440, 140));
    for (int y = 0; y < 150; ++y) {
        for (int x = 0; x < 450; ++x) {
            const int edge = std::min({x, y, 449 - x, 149 - y});
            const QRgb p = At(*c, x, y);
            if (edge < 10)
                ASSERT_TRUE(Opaque(p, 255, 0, 0)) << x << "," << y;
            else
                ASSERT_TRUE(Transparent(p)) << x << "," << y;
        }
    }
}

TEST(CGContextZolt, OriginIsBottomLeftAndClearRectErases) {
    auto c = rb::New<CGContextZolt>(100, 100);
    c->SetRGBFillColor(0, 1, 0, 1);
    c->FillRect(CGMakeRectZolt(0, 0, 100, 100));
    c->ClearRect(CGMakeRectZolt(0, 0, 10, 20));  // the bottom left corner
    EXPECT_TRUE(Transparent(At(*c, 0, 99)));
    EXPECT_TRUE(Transparent(At(*c, 9, 80)));
    EXPECT_TRUE(Opaque(At(*c, 10, 99), 0, 255, 0));
    EXPECT_TRUE(Opaque(At(*c, 0, 79), 0, 255, 0));
    EXPECT_TRUE(Opaque(At(*c, 0, 0), 0, 255, 0));
    // Beyond the edges it is cut to the image; off whole pixels it erases
    // the covered part of each pixel.
    c->ClearRect(CGMakeRectZolt(-50, 95, 500, 500));
    EXPECT_TRUE(Transparent(At(*c, 99, 4)));
    EXPECT_TRUE(Opaque(At(*c, 99, 5), 0, 255, 0));
    c->ClearRect(CGMakeRectZolt(40.5f, 40, 10, 10));
    EXPECT_NEAR(qAlpha(At(*c, 40, 55)), 128, 2);
    EXPECT_TRUE(Transparent(At(*c, 41, 55)));
    EXPECT_TRUE(Opaque(At(*c, 39, 55), 0, 255, 0));
}

TEST(CGContextZolt, GraphicsStateIsAStackAndPathPointsKeepTheirTransformation) {
    auto c = rb::New<CGContextZolt>(100, 100);
    c->SetRGBFillColor(1, 0, 0, 1);
    c->SaveGState();
    c->SetRGBFillColor(0, 0, 1, 1);
    c->TranslateCTM(50, 0);
    c->BeginPath();
    c->MoveToPoint(0, 0);
    c->AddLineToPoint(10, 0);
    c->AddLineToPoint(10, 10);
    c->AddLineToPoint(0, 10);
    c->ClosePath();
    c->RestoreGState();
    c->FillPath();  // in red, where the points were put: x 50 to 60
    c->RestoreGState();  // one restore too many changes nothing
    c->FillRect(CGMakeRectZolt(0, 0, 10, 10));
    EXPECT_TRUE(Opaque(At(*c, 55, 95), 255, 0, 0));
    EXPECT_TRUE(Opaque(At(*c, 5, 95), 255, 0, 0));
    EXPECT_TRUE(Transparent(At(*c, 25, 95)));
    EXPECT_TRUE(Transparent(At(*c, 55, 85)));
    // The path was used up.
    c->SetRGBFillColor(0, 1, 0, 1);
    c->FillPath();
    EXPECT_TRUE(Opaque(At(*c, 55, 95), 255, 0, 0));
}

TEST(CGContextZolt, ArcDirectionFollowsYUpwards) {
    const float quarter = static_cast<float>(std::numbers::pi / 2);
    for (bool clockwise : {false, true}) {
        auto c = rb::New<CGContextZolt>(100, 100);
        c->BeginPath();
        c->MoveToPoint(50, 50);
        c->AddArc(50, 50, 40, 0, quarter, clockwise);
        c->ClosePath();
        c->FillPath();
        // Counter-clockwise from 0 to a quarter turn is the upper right
        // quarter (y upwards); clockwise goes the other three quarters round.
        const bool upperRight = !Transparent(At(*c, 70, 30));
        const bool lowerRight = !Transparent(At(*c, 70, 70));
        const bool upperLeft = !Transparent(At(*c, 30, 30));
        EXPECT_EQ(upperRight, !clockwise);
        EXPECT_EQ(lowerRight, clockwise);
        EXPECT_EQ(upperLeft, clockwise);
    }
}

TEST(CGContextZolt, TextIsUprightInTheFillColourOnItsBaseline) {
    auto c = rb::New<CGContextZolt>(100, 100);
    c->SetRGBFillColor(0, 0, 1, 1);
    c->SetRGBStrokeColor(1, 0, 0, 1);
    c->SelectFont("Helvetica", 40, 1);
    c->ShowTextAtPoint("T", 20, 30);  // baseline on image row 70
    int top = -1, bottom = -1, left = 100;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const QRgb p = At(*c, x, y);
            if (qAlpha(p) == 255) {
                EXPECT_EQ(p & 0xFFFFFFu, 0x0000FFu) << x << "," << y;
            }
            if (qAlpha(p) < 128) continue;
            if (top < 0) top = y;
            bottom = y;
            left = std::min(left, x);
        }
    ASSERT_GE(top, 0) << "no text drawn";
    EXPECT_LE(bottom, 70);
    EXPECT_GE(bottom, 66);
    EXPECT_GE(left, 18);
    EXPECT_LE(left, 26);
    auto inkWidth = [&](int y) {
        int n = 0;
        for (int x = 0; x < 100; ++x) n += qAlpha(At(*c, x, y)) >= 128;
        return n;
    };
    // The bar of the T is at the top: upright, not mirrored.
    EXPECT_GT(inkWidth(top + 1), 2 * inkWidth(bottom - 1));
}

TEST(CGContextZolt, MissingFontFallsBackToSansSerif) {
    auto c = rb::New<CGContextZolt>(100, 50);
    c->SelectFont("No Such Font Family", 20, 1);
    c->ShowTextAtPoint("Area", 5, 10);
    int ink = 0;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) ink += qAlpha(At(*c, x, y)) > 0;
    EXPECT_GT(ink, 50);
}

TEST(CGContextZolt, PictureIsDrawnUprightScaledWithItsMaskAsAlpha) {
    // Top half green, bottom half red; the mask hides the right half.
    auto pic = rb::NewPicture(20, 20, 32);
    auto g = pic->Graphics();
    g->SetForeColor(0x00FF00);
    g->FillRect(0, 0, 20, 10);
    g->SetForeColor(0xFF0000);
    g->FillRect(0, 10, 20, 10);
    auto mg = pic->Mask()->Graphics();
    mg->SetForeColor(0xFFFFFF);
    mg->FillRect(10, 0, 10, 20);
    auto image = CGCreateImageZolt(pic, pic->Mask());
    g->FillRect(0, 0, 20, 20);  // the image is a copy: this does not show

    auto c = rb::New<CGContextZolt>(60, 60);
    c->DrawPicture(image, CGMakeRectZolt(10, 10, 40, 40));  // image rows 10 to 50
    EXPECT_TRUE(Opaque(At(*c, 15, 15), 0, 255, 0));
    EXPECT_TRUE(Opaque(At(*c, 15, 45), 255, 0, 0));
    EXPECT_TRUE(Transparent(At(*c, 45, 15)));
    EXPECT_TRUE(Transparent(At(*c, 5, 5)));
    EXPECT_TRUE(Transparent(At(*c, 15, 55)));
    EXPECT_THROW(CGCreateImageZolt(nullptr, nullptr), rb::NilObjectException);
}

TEST(CGContextZolt, FlushReachesTheWindowAndAContextWithoutImageIsHarmless) {
    auto c = rb::New<CGContextZolt>(10, 10);
    int flushes = 0;
    c->impl().onFlush = [&] { ++flushes; };
    c->Flush();
    EXPECT_EQ(flushes, 1);

    CGContextZolt empty;
    empty.FillRect(CGMakeRectZolt(0, 0, 5, 5));
    empty.ShowTextAtPoint("x", 0, 0);
    empty.Flush();
    EXPECT_THROW(empty.FillRect(nullptr), rb::NilObjectException);
}

}  // namespace

// A stroke drawn again (the lens frame at every magnification) lands exactly
// as the first time, also over other drawing, and a changed pen is not
// taken for the remembered one.
TEST(CGContextZolt, RepeatedStrokesGiveTheSamePixelsAsAFreshOne) {
    auto background = [](CGContextZolt& c) {
        c.ClearRect(CGMakeRectZolt(0, 0, 300, 300));
        c.SetRGBFillColor(0, 0, 1, 0.5f);
        c.FillRect(CGMakeRectZolt(0, 0, 160, 300));
    };
    auto fresh = rb::New<CGContextZolt>(300, 300);
    background(*fresh);
    LensFrame(*fresh);

    auto repeated = rb::New<CGContextZolt>(300, 300);
    for (int i = 0; i < 3; ++i) {
        background(*repeated);
        LensFrame(*repeated);
    }
    EXPECT_EQ(repeated->impl().image, fresh->impl().image);

    // Same figure in another colour: drawn anew, not taken from memory.
    auto green = [&](CGContextZolt& c) {
        background(c);
        LensFrame(c);
        LensFrame(c, 0, 1);
    };
    auto freshGreen = rb::New<CGContextZolt>(300, 300);
    green(*freshGreen);
    green(*repeated);
    EXPECT_EQ(repeated->impl().image, freshGreen->impl().image);
    EXPECT_TRUE(Opaque(At(*repeated, 5, 150), 0, 255, 0));
}
