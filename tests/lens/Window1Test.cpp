// The control panel: hiding and showing the lens, the shape, the
// magnification word, folding, restoring, moving and closing.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "LensFixture.h"

namespace testing_lens {
namespace {

class PanelTest : public LensTest {
protected:
    // Builds a lens the way the panel does and waits for it.
    rb::Ref<MagnifyOverlay> BuildLens() {
        panel->Circle_Action();
        EXPECT_TRUE(WaitForBuild());
        EXPECT_TRUE(Module1::Overlay);
        return Module1::Overlay;
    }
    // A lens is open while its window has a drawing context.
    static bool IsOpen(const rb::Ref<MagnifyOverlay>& lens) { return static_cast<bool>(lens->Context()); }

    std::string Saved() const { return testsupport::ReadFile(config + "/vizorb2.plist"); }
};

TEST_F(PanelTest, HideClosesTheLensAndShowBuildsANewOne) {
    auto first = BuildLens();
    Button()->Push();
    EXPECT_EQ(Button()->Caption(), "Show");
    EXPECT_FALSE(IsOpen(first));
    EXPECT_FALSE(Thread()->IsRunning());
    rb::Delay(0.2);
    EXPECT_EQ(Module1::Overlay, first);  // the closed lens stays stored; nothing is built

    Button()->Push();
    EXPECT_EQ(Button()->Caption(), "Hide");
    ASSERT_TRUE(WaitForBuild());
    ASSERT_TRUE(Module1::Overlay);
    EXPECT_NE(Module1::Overlay, first);
    EXPECT_TRUE(IsOpen(Module1::Overlay));
    EXPECT_EQ(Module1::Overlay->Width(), 300);
    // The button changes neither the shape nor the magnification.
    EXPECT_EQ(Module1::Shape, "Circle");
    EXPECT_EQ(Combo()->Text(), "Slight");
    EXPECT_EQ(capture.calls.size(), 2u);
    EXPECT_EQ(Reported(), 0);
}

TEST_F(PanelTest, ARadioButtonWhileHiddenBringsALensAndLeavesShow) {
    BuildLens();
    Button()->Push();
    Radio("Rect")->Click();
    EXPECT_EQ(Module1::Shape, "Rect");
    ASSERT_TRUE(WaitForBuild());
    auto rect = Module1::Overlay;
    EXPECT_EQ(rect->Width(), 450);
    EXPECT_TRUE(IsOpen(rect));
    EXPECT_EQ(Button()->Caption(), "Show");

    // The next press closes that lens and builds another.
    Button()->Push();
    EXPECT_EQ(Button()->Caption(), "Hide");
    EXPECT_FALSE(IsOpen(rect));
    ASSERT_TRUE(WaitForBuild());
    EXPECT_NE(Module1::Overlay, rect);
    EXPECT_TRUE(IsOpen(Module1::Overlay));
    EXPECT_EQ(Module1::Overlay->Width(), 450);
}

TEST_F(PanelTest, AShapeChangeReplacesTheLensWithoutClosingIt) {
    auto circle = BuildLens();
    Radio("Rect")->Click();
    ASSERT_TRUE(WaitForBuild());
    EXPECT_EQ(Module1::Overlay->Width(), 450);
    EXPECT_EQ(Module1::Overlay->Left(), 300);
    EXPECT_EQ(Module1::Overlay->Top(), 350);
    EXPECT_TRUE(IsOpen(circle));       // not closed ...
    EXPECT_EQ(circle.use_count(), 1);  // ... but let go of
    EXPECT_EQ(Button()->Caption(), "Hide");
}

TEST_F(PanelTest, RestoreRebuildsOnlyWhileTheLensIsHidden) {
    auto first = BuildLens();
    panel->NotifyRestored();
    EXPECT_FALSE(Thread()->IsRunning());
    EXPECT_EQ(Module1::Overlay, first);
    EXPECT_TRUE(IsOpen(first));

    Button()->Push();  // "Hide"
    panel->NotifyRestored();
    EXPECT_EQ(Button()->Caption(), "Show");
    ASSERT_TRUE(WaitForBuild());
    EXPECT_NE(Module1::Overlay, first);
    EXPECT_TRUE(IsOpen(Module1::Overlay));
    EXPECT_EQ(Reported(), 0);
}

TEST_F(PanelTest, WithoutALensYetHideShowAndRestoreStillGoOn) {
    // "Hide" before the first lens exists stops the build under way.
    panel->Circle_Action();
    ASSERT_TRUE(Thread()->IsRunning());
    Button()->Push();
    EXPECT_EQ(Button()->Caption(), "Show");
    EXPECT_FALSE(Thread()->IsRunning());
    rb::Delay(0.2);
    EXPECT_FALSE(Module1::Overlay);

    // Restored while "Show", with still no lens: a lens is built.
    panel->NotifyRestored();
    EXPECT_EQ(Button()->Caption(), "Show");
    ASSERT_TRUE(WaitForBuild());
    EXPECT_TRUE(Module1::Overlay);

    // "Show" with no lens: a lens is built.
    Module1::Overlay.reset();
    Button()->Push();
    EXPECT_EQ(Button()->Caption(), "Hide");
    ASSERT_TRUE(WaitForBuild());
    EXPECT_TRUE(Module1::Overlay);
    EXPECT_EQ(Reported(), 0);
}

TEST_F(PanelTest, TheTriangleFoldsAtHeight90AndUnfoldsFromAnyOther) {
    struct Case {
        std::int32_t height;  // before the click
        bool triangleValue;
        std::int32_t width2, height2;
        const char* label;
    };
    const Case cases[] = {
        {90, true, 100, 22, "Expand"}, {22, false, 175, 90, "Shrink"}, {90, false, 100, 22, "Expand"},
        {22, true, 175, 90, "Shrink"}, {50, true, 175, 90, "Shrink"},  {91, false, 175, 90, "Shrink"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        panel->SetHeight(c.height);
        Triangle()->SetValue(c.triangleValue);
        Triangle()->Click();
        EXPECT_EQ(panel->Width(), c.width2);
        EXPECT_EQ(panel->Height(), c.height2);
        EXPECT_EQ(Label()->Text(), c.label);
    }
}

TEST_F(PanelTest, TypingInTheComboBoxSetsTheWordAtEveryChangeWithoutARebuild) {
    auto lens = BuildLens();
    for (const char* typed : {"L", "La", "Huge", ""}) {
        Combo()->UserSetText(typed, -1);
        EXPECT_EQ(Module1::S1, typed);
    }
    Combo()->UserSetText("Largest", 3);
    EXPECT_EQ(Module1::S1, "Largest");
    EXPECT_FALSE(Thread()->IsRunning());
    rb::Delay(0.2);
    EXPECT_EQ(Module1::Overlay, lens);
    EXPECT_EQ(capture.calls.size(), 1u);
}

TEST_F(PanelTest, LineBreaksNeverReachTheWordOrTheSettingsFile) {
    // What a paste hands over, and what code sets: the breaks are dropped.
    Combo()->UserSetText("Lar\nger\r\n", -1);
    EXPECT_EQ(Module1::S1, "Larger");
    Combo()->SetText("Medium\r50\r10");
    EXPECT_EQ(Combo()->Text(), "Medium5010");
    EXPECT_EQ(Module1::S1, "Medium5010");
    Module1::Shape = "Rect";
    panel->SimulateUserMove(20, 60);
    EXPECT_EQ(Saved(), "60\n20\nMedium5010\nRect\n");
}

TEST_F(PanelTest, OpenSelectsTheStoredShapeAndStepAndStartsTheFirstBuild) {
    struct Case {
        const char* stored;
        std::int32_t magIndex;
        bool circle;
        const char* shape;
        const char* word;
        std::string firstCapture;
    };
    const Case cases[] = {
        // "Circle" is already selected: setting it again still starts the build.
        {"Circle", 2, true, "Circle", "Larger", CaptureEntry(410, 410, 75, 75)},
        {"Rect", 3, false, "Rect", "Largest", CaptureEntry(510, 419, 28, 10)},
        {"Triangle", 1, false, "Rect", "Medium", CaptureEntry(467, 402, 110, 40)},
        {"", 0, false, "Rect", "Slight", CaptureEntry(407, 380, 225, 80)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("stored \"") + c.stored + "\"");
        Module1::Overlay.reset();
        capture.calls.clear();
        Module1::Shape = c.stored;
        Module1::MagIndex = c.magIndex;
        panel->Event_Open();
        EXPECT_TRUE(Thread()->IsRunning());
        EXPECT_EQ(Radio("Circle")->Value(), c.circle);
        EXPECT_EQ(Radio("Rect")->Value(), !c.circle);
        EXPECT_EQ(Module1::Shape, c.shape);
        EXPECT_EQ(Combo()->ListIndex(), c.magIndex);
        EXPECT_EQ(Combo()->Text(), c.word);
        ASSERT_TRUE(WaitForBuild());
        ASSERT_TRUE(Module1::Overlay);
        EXPECT_EQ(capture.Entries(), Calls({c.firstCapture}));
    }
}

TEST_F(PanelTest, EachUserMoveRewritesTheSettingsFile) {
    Combo()->SetText("Larger");
    Module1::Shape = "Rect";
    panel->SimulateUserMove(200, 300);
    EXPECT_EQ(Module1::WindowTop, 300);
    EXPECT_EQ(Module1::WindowLeft, 200);
    EXPECT_EQ(Saved(), "300\n200\nLarger\nRect\n");

    panel->SimulateUserMove(-20, 45);
    EXPECT_EQ(Saved(), "45\n-20\nLarger\nRect\n");

    // A move made in code is not the user's: nothing is stored.
    panel->SetTop(500);
    panel->SetLeft(7);
    EXPECT_EQ(Module1::WindowTop, 45);
    EXPECT_EQ(Saved(), "45\n-20\nLarger\nRect\n");
}

// Closing the panel quits the program, so it runs in a process of its own.
class PanelDeathTest : public PanelTest {};

TEST_F(PanelDeathTest, ClosingThePanelQuitsAndSavesTheSettings) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Combo()->SetText("Largest");
            Module1::Shape = "Rect";
            Module1::WindowTop = 120;
            Module1::WindowLeft = 40;
            panel->SimulateCloseBox();
            std::string saved = Saved();
            std::replace(saved.begin(), saved.end(), '\n', '|');
            std::fprintf(stderr, "quitting=%d open=%d saved=%s\n", rb::Quitting() ? 1 : 0, panel->IsOpen() ? 1 : 0,
                         saved.c_str());
            std::fflush(stderr);
            testsupport::RemoveTree(config);
            std::_Exit(0);  // at once: the runtime is still up
        },
        ::testing::ExitedWithCode(0), "quitting=1 open=0 saved=120\\|40\\|Largest\\|Rect\\|");
}

}  // namespace
}  // namespace testing_lens
