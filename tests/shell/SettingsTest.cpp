/*
 * Checks how the application reads and saves its four-line settings file (top, left, magnification
 * text, shape) in a fresh temporary folder that XDG_CONFIG_HOME points to. The fixture resets the
 * shared Module1 globals and makes a new App for every test; table tests call TearDown and SetUp
 * themselves so that each row starts in a new folder. Reading fills the globals from the file or,
 * when the file is missing or incomplete, falls back to the defaults and writes them; saving
 * writes the globals back. Helpers capture standard error so the tests can check that a failure is
 * reported on exactly one line.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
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

// The file expected when the stored one is missing or incomplete: top 50, left 10, the first
// magnification step and the shape Circle, the same values ExpectDefaults checks.
const char* const kDefaults = "50\n10\nSlight\nCircle\n";

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("vizorb-settings");
        // The settings file is then looked for in the temporary folder; the third argument
        // replaces any value already set.
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        file = dir + "/vizorb2.plist";
        // These globals are shared by every test; zeroing them means each case sees only what
        // getPlist set.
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

// One row of the reading table: the file to start with, the globals expected after getPlist and
// the file expected afterwards.
struct ReadCase {
    const char* name;
    const char* content;  // nullptr: no file
    std::int32_t top, left, magIndex;
    const char* shape;
    const char* fileAfter;  // nullptr: unchanged
};

}  // namespace

// Any missing or empty one of the four lines throws the whole file away for the defaults, while an
// unknown word leaves just that setting as it was: Triangle leaves Shape empty and Huge leaves
// MagIndex at 0. The magnification words map Slight 0, Medium 1, Larger 2 and Largest 3, in any
// letter case.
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
        // Each case on a fresh folder; the fixture tears down the last.
        TearDown();
        SetUp();
        if (c.content) WriteFile(file, c.content);
        app->getPlist();
        EXPECT_EQ(Module1::WindowTop, c.top);
        EXPECT_EQ(Module1::WindowLeft, c.left);
        EXPECT_EQ(Module1::MagIndex, c.magIndex);
        EXPECT_EQ(Module1::Shape, c.shape);
        // A null fileAfter expects the file unchanged, so reading a usable file never rewrites it.
        EXPECT_EQ(ReadFile(file), c.fileAfter ? c.fileAfter : c.content);
    }
}

TEST_F(SettingsTest, SaveWritesFourLinesFromTheGlobals) {
    WriteFile(file, "1\n2\nMedium\nRect\nmore\nlines\n");
    app->getPlist();
    app->savePlist();  // nothing has set the magnification text yet
    // S1 is still empty, so the third line is blank and the extra lines are gone: a save writes
    // just four lines.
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

// Reads the settings with standard error captured; gives what was said.
std::string GetPlistSaying(App& app) {
    testing::internal::CaptureStderr();
    app.getPlist();
    return testing::internal::GetCapturedStderr();
}

void ExpectDefaults() {
    EXPECT_EQ(Module1::WindowTop, 50);
    EXPECT_EQ(Module1::WindowLeft, 10);
    EXPECT_EQ(Module1::MagIndex, 0);
    EXPECT_EQ(Module1::Shape, "Circle");
}

// Counts newline characters, so one complete message counts as 1.
int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// Each row puts something other than a regular file at the settings path. Reading must give the
// defaults with one message that names the path, and two saves must leave the entry's type as it
// was and add nothing else to the folder.
TEST_F(SettingsTest, AnUnreadableFileGivesTheDefaultsAndIsNeverReplaced) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        fs::file_type type;
    };
    const Case cases[] = {
        {"pipe", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, fs::file_type::fifo},
        {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); },
         fs::file_type::symlink},
        {"folder", [](const std::string& p) { fs::create_directory(p); }, fs::file_type::directory},
        {"link to itself", [](const std::string& p) { fs::create_symlink(p, p); }, fs::file_type::symlink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a fresh folder; the fixture tears down the last.
        TearDown();
        SetUp();
        c.make(file);
        const std::string said = GetPlistSaying(*app);  // a pipe without a writer would block here
        ExpectDefaults();
        EXPECT_EQ(Lines(said), 1) << said;
        EXPECT_NE(said.find(file), std::string::npos) << said;
        // Neither a move of the panel nor the quit replaces it.
        Module1::WindowTop = 7;
        app->savePlist();
        app->savePlist();
        // symlink_status does not follow links, so a link must still be a link and not a file
        // written over it.
        EXPECT_EQ(fs::symlink_status(file).type(), c.type);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
}

// Each row leaves no usable settings folder: XDG_CONFIG_HOME below a regular file, both variables
// unset, or a relative HOME. Reading must fall back to the defaults with a one-line message, and
// saving must not throw.
TEST_F(SettingsTest, WithoutAPreferencesFolderTheDefaultsAreUsedAndNothingIsWritten) {
    WriteFile(dir + "/plain", "not a folder");
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    struct Case {
        const char* name;
        const char* xdg;  // nullptr: unset
        const char* home;
    };
    const std::string under = dir + "/plain/config";
    const Case cases[] = {
        {"XDG_CONFIG_HOME under a regular file", under.c_str(), home.c_str()},
        {"neither XDG_CONFIG_HOME nor HOME", nullptr, nullptr},
        {"a relative HOME", nullptr, "relhome"},
    };
    const std::string cwd = std::filesystem::current_path();
    // Works inside the temporary folder, so a relative HOME would create relhome there, where the
    // last check looks for it.
    std::filesystem::current_path(dir);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else unsetenv("XDG_CONFIG_HOME");
        if (c.home) setenv("HOME", c.home, 1);
        else unsetenv("HOME");
        Module1::WindowTop = 0;
        Module1::Shape.clear();
        const std::string said = GetPlistSaying(*app);
        ExpectDefaults();
        EXPECT_EQ(Lines(said), 1) << said;
        EXPECT_NO_THROW(app->savePlist());
    }
    // Restores HOME and the working folder changed by the cases; TearDown unsets XDG_CONFIG_HOME.
    setenv("HOME", home.c_str(), 1);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(ReadFile(dir + "/plain"), "not a folder");
    EXPECT_FALSE(std::filesystem::exists(dir + "/relhome"));
}

// Reads the settings, then saves them as two moves of the panel would, with
// standard error captured; gives what was said.
std::string ReadAndSaveTwiceSaying(App& app, const std::function<void()>& between = [] {}) {
    testing::internal::CaptureStderr();
    app.getPlist();
    between();
    // Two saves, so the tests can show that a save that keeps failing is reported once, not once
    // per attempt.
    EXPECT_NO_THROW(app.savePlist());
    EXPECT_NO_THROW(app.savePlist());
    return testing::internal::GetCapturedStderr();
}

TEST_F(SettingsTest, ASaveThatCannotBeMadeSaysSoOnceWithTheReason) {
    namespace fs = std::filesystem;
    // The file is a link into a folder that does not exist: nothing can be
    // written there, even by root.
    fs::create_symlink(dir + "/missing/vizorb2.plist", file);
    std::string said = ReadAndSaveTwiceSaying(*app);
    ExpectDefaults();
    EXPECT_EQ(Lines(said), 1) << said;
    // The single message gives the path and the system's text for ENOENT, because the link's
    // folder does not exist.
    EXPECT_NE(said.find(file + ": " + std::strerror(ENOENT)), std::string::npos) << said;
    EXPECT_TRUE(fs::is_symlink(file));

    // Read through a link whose folder goes away before the saves.
    TearDown();
    SetUp();
    fs::create_directory(dir + "/data");
    WriteFile(dir + "/data/settings", "200\n300\nLarger\nRect\n");
    fs::create_symlink(dir + "/data/settings", file);
    // The folder is removed after the read but before the saves, so the read succeeds (200, Rect)
    // and only the saves fail, still with a single message.
    said = ReadAndSaveTwiceSaying(*app, [&] { fs::remove_all(dir + "/data"); });
    EXPECT_EQ(Module1::WindowTop, 200);
    EXPECT_EQ(Module1::Shape, "Rect");
    EXPECT_EQ(Lines(said), 1) << said;
    EXPECT_NE(said.find("cannot save the settings file " + file + ": " + std::strerror(ENOENT)), std::string::npos)
        << said;
    EXPECT_TRUE(fs::is_symlink(file));
}

TEST_F(SettingsTest, AnOverlongMagnificationLosesNoOtherSetting) {
    // 5,000 characters of two bytes each, as a paste into the combo box
    // might have left them.
    std::string typed;
    // Repeats the two-byte sequence 5000 times, so the third line holds 10000 bytes.
    for (int i = 0; i < 5000; ++i) typed += "\xc3\xa9";
    const std::string stored = "200\n300\n" + typed + "\nRect\n";
    WriteFile(file, stored);
    app->getPlist();
    EXPECT_EQ(Module1::WindowTop, 200);
    EXPECT_EQ(Module1::WindowLeft, 300);
    EXPECT_EQ(Module1::Shape, "Rect");
    // Reading leaves the long file as it is: the long line does not count as damage.
    EXPECT_EQ(ReadFile(file), stored);

    // Saved and read back, the same.
    Module1::WindowTop = -40;
    Module1::S1 = typed;
    app->savePlist();
    Module1::WindowTop = 0;
    Module1::Shape.clear();
    app->getPlist();
    EXPECT_EQ(Module1::WindowTop, -40);
    EXPECT_EQ(Module1::WindowLeft, 300);
    EXPECT_EQ(Module1::Shape, "Rect");
}

TEST_F(SettingsTest, DefaultsThatCannotBeWrittenAreUsedAllTheSame) {
    // Root ignores the mode bits, so the folder would stay writable and the case would test
    // nothing.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    // With the folder read-only the defaults cannot be written, yet reading must still apply them.
    chmod(dir.c_str(), 0555);
    GetPlistSaying(*app);
    ExpectDefaults();
    // Gives write permission back so that TearDown can remove the folder.
    chmod(dir.c_str(), 0755);
}
