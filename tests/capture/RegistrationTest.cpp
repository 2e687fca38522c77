// Loading the plug-in: the calls its host sees, and the look-up cache. Each
// scenario runs in a fresh process, since the cache lives as long as the
// process does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FakeHost.h"
#include "capture/PluginEntry.h"
#include "capture/ScreenCapture.h"
#include "displayservices/MemoryBackend.h"

namespace {

using capture::EntryOf;

const char* const kDeclarations[] = {
    "ScreenshotDisplayZolt(index as integer) as picture",
    "ScreenshotZolt as picture",
    "ScreenshotRectZolt(left as integer, top as integer, width as integer, height as integer) as picture",
    "ScreenshotRectZolt(left as integer, top as integer, width as integer, height as integer, destwidth as "
    "integer, destheight as integer) as picture",
};

// The text by which the lens binds its capture function.
const char* const kLensDeclaration =
    "ScreenshotRectZolt(left as integer, top as integer, width as integer, height as integer) as picture";

class Registration : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Runs scenario and ends the (fresh) process: with 1 when it failed, its
// failures on standard error for the parent to show.
[[noreturn]] void RunAndExit(void (*scenario)()) {
    scenario();
    const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        const ::testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed()) std::fprintf(stderr, "%s:%d: %s\n", part.file_name(), part.line_number(), part.message());
    }
    std::exit(::testing::Test::HasFailure() ? 1 : 0);
}

#define EXPECT_IN_FRESH_PROCESS(...) EXPECT_EXIT(RunAndExit(__VA_ARGS__), ::testing::ExitedWithCode(0), "")

void LoadsInTableOrder() {
    REALPluginMain(&FakeHost::Lookup);
    std::vector<std::string> expected = {"lookup RegisterPluginVersion", "RegisterPluginVersion 9",
                                         "lookup REALenterMovies", "REALenterMovies",
                                         "lookup PluginRegisterMethod"};
    for (const char* d : kDeclarations) expected.push_back(std::string("PluginRegisterMethod ") + d);
    EXPECT_EQ(host.calls, expected);

    ASSERT_EQ(host.records.size(), 4u);
    const capture::HostEntry functions[] = {EntryOf(&capture::CaptureDisplayByIndex),
                                            EntryOf(&capture::CaptureMainDisplay),
                                            EntryOf(&capture::CaptureScreenRect),
                                            EntryOf(&capture::CaptureScreenRectScaled)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(host.records[i].function, functions[i]);
        EXPECT_EQ(host.records[i].setter, nullptr);
        EXPECT_EQ(host.records[i].flags, 0u);
    }
    EXPECT_STREQ(host.records[2].declaration, kLensDeclaration);
}

TEST_F(Registration, HostSeesTheVersionThenEnterMoviesThenFourRegistrationsInTableOrder) {
    EXPECT_IN_FRESH_PROCESS(&LoadsInTableOrder);
}

void LoadsWithNothingButTheVersion() {
    host.offered = {"RegisterPluginVersion"};
    REALPluginMain(&FakeHost::Lookup);
    EXPECT_TRUE(host.records.empty());
    EXPECT_EQ(host.Count("RegisterPluginVersion 9"), 1);
    EXPECT_EQ(host.Count("lookup REALenterMovies"), 1);
    // Looked up again for each record, since the cache keeps no nil.
    EXPECT_EQ(host.Count("lookup PluginRegisterMethod"), 4);

    // Without "REALBuildPictureFromGWorld" every capture is nil, and the
    // offscreens made on the way are freed (the leak checker watches).
    ds::MemoryBackend mem;
    mem.AddDisplay(0, 0, 8, 8, 0xFF102030u);
    ds::UseBackend(&mem);
    EXPECT_EQ(capture::CaptureScreenRect(0, 0, 4, 4), nullptr);
    EXPECT_EQ(capture::CaptureMainDisplay(), nullptr);
    mem.readBackAvailable = false;
    EXPECT_EQ(capture::CaptureDisplayByIndex(0), nullptr);
    ds::UseBackend(nullptr);
    // The main display asks twice: after the read-back, then after its
    // fallback.
    EXPECT_EQ(host.Count("lookup REALBuildPictureFromGWorld"), 4);
}

TEST_F(Registration, AHostWithNothingButTheVersionGetsNoRegistrationsAndNoPictures) {
    EXPECT_IN_FRESH_PROCESS(&LoadsWithNothingButTheVersion);
}

void RetriesANilEntry() {
    host.offered.erase("REALBuildPictureFromGWorld");
    REALPluginMain(&FakeHost::Lookup);
    EXPECT_EQ(host.Count("lookup PluginRegisterMethod"), 1);

    ds::MemoryBackend mem;
    mem.AddDisplay(0, 0, 8, 8, 0xFF102030u);
    ds::UseBackend(&mem);
    EXPECT_EQ(capture::CaptureScreenRect(0, 0, 4, 4), nullptr);
    host.offered.insert("REALBuildPictureFromGWorld");
    auto picture = Taken(capture::CaptureScreenRect(0, 0, 4, 4));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Rgb(3, 3), 0x102030u);
    Taken(capture::CaptureScreenRect(0, 0, 2, 2));
    ds::UseBackend(nullptr);
    EXPECT_EQ(host.Count("lookup REALBuildPictureFromGWorld"), 2);
    EXPECT_EQ(host.Count("REALBuildPictureFromGWorld"), 2);
}

TEST_F(Registration, AWrapperLooksANilEntryUpAgainAndKeepsItOnceFound) {
    EXPECT_IN_FRESH_PROCESS(&RetriesANilEntry);
}

}  // namespace
