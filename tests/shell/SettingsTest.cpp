#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include "Xvfb.h"
#include "rbframework/Object.h"
#include "shell/App.h"
#include "shell/Module1.h"

using testsupport::MakeTempDir;
using testsupport::ReadFile;
using testsupport::RemoveTree;
using testsupport::WriteFile;

namespace {

const char* const kDefaults = "50\n10\nSlight\nCircle\n";

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("vizorb-settings");
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        file = dir + "/vizorb2.plist";
        Module1::WindowTop = 0;
        Module1::WindowLeft = 0;
        Module1::MagIndex = 0;
        Module1::S1.clear();
        Module1::Shape.clear();
        app = rb::New<App>();
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        RemoveTree(dir);
    }
    std::string dir, file;
    rb::Ref<App> app;
};

struct ReadCase {
    const char* name;
    const char* content;  // nullptr: no file
    std::int32_t top, left, magIndex;
    const char* shape;
    const char* fileAfter;  // nullptr: unchanged
};

}  // namespace

TEST_F(SettingsTest, ReadingTable) {
    const ReadCase cases[] = {
        {"missing file", nullptr, 50, 10, 0, "Circle", kDefaults},
        {"complete", "200\n300\nLarger\nRect\n", 200, 300, 2, "Rect", nullptr},
        {"short file loses the stored position", "70\n20\nMedium\n", 50, 10, 0, "Circle", kDefaults},
        {"empty line 4", "70\n20\nMedium\n\n", 50, 10, 0, "Circle", kDefaults},
        {"empty line 1 applies nothing", "\n30\nLarger\nRect\n", 50, 10, 0, "Circle", kDefaults},
        {"another shape word leaves the shape", "60\n40\nLargest\nTriangle\n", 60, 40, 3, "", nullptr},
        {"typed magnification leaves the step", "60\n40\nHuge\nCircle\n", 60, 40, 0, "Circle", nullptr},
        {"negative position", "-120\n-5\nSlight\nCircle\n", -120, -5, 0, "Circle", nullptr},
        {"extra lines are ignored", "1\n2\nMedium\nRect\nmore\nlines\n", 1, 2, 1, "Rect", nullptr},
        {"CRLF endings", "11\r\n12\r\nLarger\r\nRect\r\n", 11, 12, 2, "Rect", nullptr},
        {"CR endings", "11\r12\rLarger\rRect\r", 11, 12, 2, "Rect", nullptr},
        {"no final line break", "11\n12\nLarger\nRect", 11, 12, 2, "Rect", nullptr},
        {"words in another letter case", "1\n2\nlargest\nrect\n", 1, 2, 3, "Rect", nullptr},
        {"non-numeric lines", "abc\nxyz\nSlight\nCircle\n", 0, 0, 0, "Circle", nullptr},
        {"huge numbers saturate", "99999999999\n-99999999999\nSlight\nCircle\n", INT32_MAX, INT32_MIN, 0, "Circle",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if (c.content) WriteFile(file, c.content);
        app->getPlist();
        EXPECT_EQ(Module1::WindowTop, c.top);
        EXPECT_EQ(Module1::WindowLeft, c.left);
        EXPECT_EQ(Module1::MagIndex, c.magIndex);
        EXPECT_EQ(Module1::Shape, c.shape);
        EXPECT_EQ(ReadFile(file), c.fileAfter ? c.fileAfter : c.content);
        TearDown();
    }
}

TEST_F(SettingsTest, SaveWritesFourLinesFromTheGlobals) {
    WriteFile(file, "1\n2\nMedium\nRect\nmore\nlines\n");
    app->getPlist();
    app->savePlist();  // nothing has set the magnification text yet
    EXPECT_EQ(ReadFile(file), "1\n2\n\nRect\n");
    Module1::WindowTop = -120;
    Module1::WindowLeft = 7;
    Module1::S1 = "typed text";
    Module1::Shape = "Circle";
    app->savePlist();
    EXPECT_EQ(ReadFile(file), "-120\n7\ntyped text\nCircle\n");
    // Read back: the position survives; the typed text selects no step, so
    // the step read before ("Medium") stays.
    Module1::WindowTop = Module1::WindowLeft = 0;
    app->getPlist();
    EXPECT_EQ(Module1::WindowTop, -120);
    EXPECT_EQ(Module1::WindowLeft, 7);
    EXPECT_EQ(Module1::MagIndex, 1);
}

TEST_F(SettingsTest, AFileThatCannotBeWrittenBackDoesNotHangTheReader) {
    // A folder in place of the file: it "exists", reads back empty, and the
    // defaults cannot be put in its place.
    std::filesystem::create_directory(file);
    app->getPlist();
    EXPECT_EQ(Module1::WindowTop, 0);
    EXPECT_EQ(Module1::Shape, "");
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(SettingsTest, ReadOnlyFolderWithoutFileLeavesTheGlobals) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    chmod(dir.c_str(), 0555);
    app->getPlist();
    EXPECT_EQ(Module1::WindowTop, 0);
    EXPECT_EQ(Module1::Shape, "");
    EXPECT_THROW(app->savePlist(), rb::NilObjectException);
    chmod(dir.c_str(), 0755);
}
