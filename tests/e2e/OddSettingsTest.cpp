// The real program with settings it cannot use as they are: files that are
// no regular files, no preferences folder, positions out of reach, and a
// magnification word pasted with line breaks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "Xvfb.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const int kPanelWidth = 175, kPanelHeight = 90;

class OddSettings : public ::testing::Test {
protected:
    void SetUp() override {
        config = MakeTempDir("vizorb-e2e");
        x.PaintRootPattern();
    }
    void TearDown() override { RemoveTree(config); }

    std::string SettingsPath() const { return config + "/vizorb2.plist"; }
    bool ShowsScreen(int sx, int sy) const { return x.Pixel(sx, sy) == XvfbServer::PatternAt(sx, sy); }

    // The panel's content covers the screen on a grid of points at (left,
    // top), the parts that lie on the screen at least.
    bool PanelAt(int left, int top) const {
        for (int wy = 4; wy < kPanelHeight; wy += 12)
            for (int wx = 4; wx < kPanelWidth; wx += 12) {
                const int sx = left + wx, sy = top + wy;
                if (sx < 0 || sy < 0 || sx >= x.Width() || sy >= x.Height()) continue;
                if (ShowsScreen(sx, sy)) return false;
            }
        return true;
    }
    // The lens with its prompt at its first place.
    bool LensShown() const {
        const std::uint32_t c = x.Pixel(450, 350);
        return (c >> 16 & 255) >= 225 && (c >> 8 & 255) >= 225 && (c & 255) >= 225;
    }

    XvfbServer x;
    std::string config;
};

// Lines that Vizorb itself wrote on standard error.
int OwnLines(const std::string& err) {
    std::istringstream in(err);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind("vizorb:", 0) == 0 ? 1 : 0;
    return n;
}

}  // namespace

TEST_F(OddSettings, UnreadableSettingsStartOnTheDefaultsAndAreLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> make;
        std::map<std::string, std::string> env;
        fs::file_type type;  // of the settings file afterwards
    };
    const std::string plain = config + "/plain";
    WriteFile(plain, "a regular file");
    const Case cases[] = {
        {"a pipe", [](const std::string& f) { mkfifo(f.c_str(), 0644); }, {}, fs::file_type::fifo},
        {"a link to /dev/zero", [](const std::string& f) { fs::create_symlink("/dev/zero", f); }, {},
         fs::file_type::symlink},
        {"a folder", [](const std::string& f) { fs::create_directory(f); }, {}, fs::file_type::directory},
        {"XDG_CONFIG_HOME under a regular file", [](const std::string&) {}, {{"XDG_CONFIG_HOME", plain + "/config"}},
         fs::file_type::not_found},
        {"no HOME", [](const std::string&) {}, {{"XDG_CONFIG_HOME", ""}, {"HOME", ""}}, fs::file_type::not_found},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(SettingsPath());
        c.make(SettingsPath());
        VizorbProcess p(x, config, c.env);
        EXPECT_TRUE(WaitFor([&] { return PanelAt(10, 50) && LensShown(); })) << p.Stderr();
        EXPECT_EQ(OwnLines(p.Stderr()), 1) << p.Stderr();
        p.Signal(SIGTERM);
        EXPECT_EQ(p.Wait(10), 0) << p.Stderr();
        EXPECT_EQ(fs::symlink_status(SettingsPath()).type(), c.type);
        EXPECT_EQ(ReadFile(plain), "a regular file");
        EXPECT_TRUE(WaitFor([&] { return ShowsScreen(20, 60); }, 5)) << "the panel has gone";
    }
}

TEST_F(OddSettings, APanelOutOfReachComesBackAndAReachablePlaceIsKept) {
    ASSERT_EQ(x.Run("xrandr --setmonitor A 640/0x1024/0+0+0 screen >/dev/null"), 0);
    ASSERT_EQ(x.Run("xrandr --setmonitor B 640/0x1024/0+640+0 none >/dev/null"), 0);
    struct Case {
        const char* name;
        const char* stored;
        bool withB;
        int left, top;  // where the panel opens
    };
    const Case cases[] = {
        {"on the second monitor", "300\n900\nSlight\nCircle\n", true, 900, 300},
        {"partly left of the first", "300\n-100\nSlight\nCircle\n", true, -100, 300},
        {"the second monitor unplugged", "300\n900\nSlight\nCircle\n", false, 10, 50},
        {"the largest Top", "2147483647\n100\nSlight\nCircle\n", false, 10, 50},
        {"the smallest Left", "300\n-2147483648\nSlight\nCircle\n", false, 10, 50},
    };
    bool haveB = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (haveB && !c.withB) {
            ASSERT_EQ(x.Run("xrandr --delmonitor B >/dev/null"), 0);
        }
        haveB = c.withB;
        WriteFile(SettingsPath(), c.stored);
        VizorbProcess p(x, config);
        EXPECT_TRUE(WaitFor([&] { return PanelAt(c.left, c.top) && LensShown(); })) << p.Stderr();
        p.Signal(SIGTERM);
        EXPECT_EQ(p.Wait(10), 0) << p.Stderr();
        // Nobody moved the panel: the stored place stays for the day the monitor is back.
        EXPECT_EQ(ReadFile(SettingsPath()), c.stored);
        EXPECT_TRUE(WaitFor([&] { return ShowsScreen(c.left + 150, c.top + 60); }, 5)) << "the panel has gone";
    }
}

TEST_F(OddSettings, LineBreaksPastedIntoTheMagnificationAreDropped) {
    VizorbProcess p(x, config);
    ASSERT_TRUE(WaitFor([&] { return PanelAt(10, 50) && LensShown(); })) << p.Stderr();
    WriteFile(config + "/clip.txt", "Larg\ner\n");
    ASSERT_EQ(x.Run("xclip -selection clipboard -i " + config + "/clip.txt >/dev/null"), 0);
    x.Click(10 + 30, 50 + 65);  // into the combo box's text
    x.Run("xdotool key ctrl+a ctrl+v");
    usleep(300000);
    // A move of the panel saves the word.
    x.Run("xdotool search --name '^Vz$' windowmove 200 300");
    const auto saved = [&] {
        const std::string s = ReadFile(SettingsPath());
        return s.find("\nLarger\nCircle\n") != std::string::npos ? s : std::string();
    };
    ASSERT_TRUE(WaitFor([&] { return !saved().empty(); }, 5)) << ReadFile(SettingsPath());
    const std::string file = saved();
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 4) << file;
}
