// The overlay window on Qt's offscreen platform: creation, geometry, its
// context and closing. Shapes, input and screen pixels are tested under Xvfb.
#include <gtest/gtest.h>

#include "overlaywindow/OverlayWindowZolt.h"
#include "overlaywindow_private/CGContextImpl.h"
#include "rbframework/Thread.h"
#include "rbframework/Window.h"

namespace {

TEST(OverlayWindowZolt, CreateFailsWithoutAUsableSize) {
    for (auto [w, h] : {std::pair{0, 100}, {100, 0}, {-5, 100}, {40000, 10}}) {
        OverlayWindowZolt win;
        EXPECT_NE(win.Create(0, 0, w, h), 0) << w << "x" << h;
        EXPECT_TRUE(win.Context().IsNil());
    }
}

TEST(OverlayWindowZolt, ContextIsTheContentAtItsSizeAndFollowsResizes) {
    auto win = rb::New<OverlayWindowZolt>();
    ASSERT_EQ(win->Create(300, 350, 450, 150), 0);
    EXPECT_EQ(win->Left(), 300);
    EXPECT_EQ(win->Top(), 350);
    EXPECT_EQ(win->Width(), 450);
    EXPECT_EQ(win->Height(), 150);
    auto ctx = win->Context();
    ASSERT_FALSE(ctx.IsNil());
    EXPECT_EQ(ctx->impl().image.size(), QSize(450, 150));
    EXPECT_EQ(qAlpha(ctx->impl().image.pixel(10, 10)), 0);

    win->Show();
    ctx->SetRGBFillColor(1, 0, 0, 1);
    ctx->FillRect(CGMakeRectZolt(0, 140, 10, 10));  // the top left corner
    ctx->Flush();
    win->SetLeft(10);
    win->SetTop(-20);
    EXPECT_EQ(win->Left(), 10);
    EXPECT_EQ(win->Top(), -20);

    // A new height keeps the drawing at the top left, as the window's content does.
    win->SetHeight(300);
    EXPECT_EQ(win->Height(), 300);
    EXPECT_EQ(win->Context(), ctx);
    EXPECT_EQ(ctx->impl().image.size(), QSize(450, 300));
    EXPECT_EQ(qRed(ctx->impl().image.pixel(5, 5)), 255);
    EXPECT_EQ(qAlpha(ctx->impl().image.pixel(5, 150)), 0);
    win->SetWidth(0);
    EXPECT_EQ(win->Width(), 1);
}

TEST(OverlayWindowZolt, CloseRemovesTheWindowOnceAndLeavesTheOldContextHarmless) {
    auto win = rb::New<OverlayWindowZolt>();
    ASSERT_EQ(win->Create(0, 0, 50, 50), 0);
    win->InstallEventHandler();
    win->Show();
    auto ctx = win->Context();
    win->Close();
    EXPECT_TRUE(win->Context().IsNil());
    win->Close();
    // Drawing on and flushing the context of a closed window goes nowhere.
    ctx->FillRect(CGMakeRectZolt(0, 0, 5, 5));
    ctx->Flush();
    // It can be made again.
    EXPECT_EQ(win->Create(0, 0, 20, 20), 0);
    EXPECT_NE(win->Context(), ctx);
    EXPECT_THROW(win->AttachToWindow(nullptr, true), rb::NilObjectException);
}

TEST(OverlayWindowZolt, AnAttachedWindowMovesWithItsTarget) {
    auto target = rb::New<rb::Window>();
    target->Construct();
    target->SetLeft(100);
    target->SetTop(100);
    target->Show();
    rb::Delay(0.05);
    auto win = rb::New<OverlayWindowZolt>();
    ASSERT_EQ(win->Create(150, 160, 50, 50), 0);
    win->AttachToWindow(target, false);
    target->SetLeft(130);
    target->SetTop(90);
    rb::Delay(0.05);
    EXPECT_EQ(win->Left(), 180);
    EXPECT_EQ(win->Top(), 150);
    win->Close();
    target->SetLeft(10);
    rb::Delay(0.05);
    EXPECT_EQ(win->Left(), 180);
    target->Close();
}

}  // namespace
