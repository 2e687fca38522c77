// The real program with settings it cannot use as they are: files that are
// no regular files, no preferences folder, positions out of reach, and a
// magnification word pasted with line breaks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Xvfb.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Size in pixels of the panel's content area that PanelAt samples: with points from 4 in steps of
// 12, x runs 4, 16, … 172 (15 columns) and y 4 … 88 (8 rows), so 120 points in all.
const int kPanelWidth = 175, kPanelHeight = 90;

// Each test gets a fresh settings folder and an X server whose root window shows a known pattern,
// so a pixel that still equals the pattern there is one that no window covers.
class OddSettings : public ::testing::Test {
protected:
    void SetUp() override {
        // Each VizorbProcess in these tests is handed this folder as its settings folder; TearDown
        // removes it with all that a case left in it.
        config = MakeTempDir("vizorb-e2e");
        // Needed before any ShowsScreen or PanelAt call: without the pattern, an uncovered pixel
        // could not be told from the panel.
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
                // Points off the screen are skipped, so a panel opened partly left of it is judged
                // only on what shows; with left -100 the column at wx 4 lands on sx -96 and is
                // left out.
                if (sx < 0 || sy < 0 || sx >= x.Width() || sy >= x.Height()) continue;
                // A single uncovered point is enough to say the panel is not at (left, top).
                if (ShowsScreen(sx, sy)) return false;
            }
        // Also reached when no grid point lies on the screen at all.
        return true;
    }
    // Pastes text through the clipboard over the whole text of the panel's
    // magnification box, as the user would, and waits until the box holds
    // `held` (copied back out of it): a slow paste would otherwise miss the
    // next save.
    void PasteIntoMagnification(int panelLeft, int panelTop, const std::string& text, const std::string& held) const {
        // The clipboard text goes through a file in the settings folder; the same file is reused
        // to read the box back out.
        const std::string clip = config + "/clip.txt";
        WriteFile(clip, text);
        // A failing xclip fails the test fatally here, which is why callers wrap this call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(x.Run("xclip -selection clipboard -i " + clip + " >/dev/null"), 0);
        x.Click(panelLeft + 30, panelTop + 65);  // into the combo box's text
        // Selecting all first makes the paste replace what the box held, not add to it.
        x.Run("xdotool key ctrl+a ctrl+v");
        // The copy-back shows what the program kept of the paste, which can differ from the text
        // sent: "Larg\ner\n" is expected to be held as "Larger".
        const auto holds = [&] {
            x.Run("xdotool key ctrl+a ctrl+c");
            return x.Run("xclip -selection clipboard -o >" + clip + " 2>/dev/null") == 0 && ReadFile(clip) == held;
        };
        // Keeps failure messages short: content over 100 bytes prints as its first 50 and last 50
        // bytes around " ... ", 105 characters for a 4,095-byte box.
        const auto shown = [](const std::string& s) {
            return s.size() <= 100 ? s : s.substr(0, 50) + " ... " + s.substr(s.size() - 50);
        };
        ASSERT_TRUE(WaitFor(holds, 10)) << "the box holds " << ReadFile(clip).size() << " bytes: "
                                        << shown(ReadFile(clip));
    }
    // The lens with its prompt at its first place.
    bool LensShown() const {
        // Each channel must be at least 225, so a light grey such as 0xE6E6E6 (230 in each) counts
        // as the lens's prompt.
        const std::uint32_t c = x.Pixel(450, 350);
        // Red, green and blue are taken from bits 16 to 23, 8 to 15 and 0 to 7 of the pixel.
        return (c >> 16 & 255) >= 225 && (c >> 8 & 255) >= 225 && (c & 255) >= 225;
    }

    // Constructed before SetUp runs, so SetUp can already paint its root.
    XvfbServer x;
    std::string config;
};

// Moves the panel as the user would, which saves the settings.
void MovePanel(const XvfbServer& x, int left, int top) {
    // The anchored pattern matches only windows titled exactly "Vz"; callers wait afterwards for
    // the save to show in the file.
    x.Run("xdotool search --name '^Vz$' windowmove " + std::to_string(left) + " " + std::to_string(top));
}

// The lines of a text file.
std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops each '\n' and a final newline adds no empty line: "a\nb\n" gives {"a", "b"}.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether the settings hold the panel moved to (left, top): its content area,
// which lies below the menu bar.
bool SavedAt(const std::vector<std::string>& lines, int left, int top) {
    // The file must have exactly four lines: the top, the left, the magnification word and the
    // lens shape. The left must match exactly.
    if (lines.size() != 4 || lines[1] != std::to_string(left)) return false;
    const int contentTop = std::atoi(lines[0].c_str());
    // The stored top is the content's, below the menu bar, so any value from top to top + 39
    // passes; a move to 250 that stores 270 counts.
    return contentTop >= top && contentTop < top + 40;
}

}  // namespace

// For each case the program must come up at the defaults (10, 50), write one line of its own, quit
// with status 0, and leave the odd settings path and the plain file as they were.
TEST_F(OddSettings, UnreadableSettingsStartOnTheDefaultsAndAreLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> make;
        std::map<std::string, std::string> env;
        fs::file_type type;  // of the settings file afterwards
    };
    // A regular file used as the parent of XDG_CONFIG_HOME, so that settings folder cannot be
    // made.
    const std::string plain = config + "/plain";
    WriteFile(plain, "a regular file");
    const Case cases[] = {
        {"a pipe", [](const std::string& f) { mkfifo(f.c_str(), 0644); }, {}, fs::file_type::fifo},
        {"a link to /dev/zero", [](const std::string& f) { fs::create_symlink("/dev/zero", f); }, {},
         fs::file_type::symlink},
        {"a folder", [](const std::string& f) { fs::create_directory(f); }, {}, fs::file_type::directory},
        {"a link that loops",
         [](const std::string& f) {
             // The relative target "loop" is resolved in the settings folder, where the next line
             // makes "loop" point back, so following the links never ends.
             fs::create_symlink("loop", f);
             fs::create_symlink(f, fs::path(f).parent_path() / "loop");
         },
         {}, fs::file_type::symlink},
        {"XDG_CONFIG_HOME under a regular file", [](const std::string&) {}, {{"XDG_CONFIG_HOME", plain + "/config"}},
         fs::file_type::not_found},
        {"no HOME", [](const std::string&) {}, {{"XDG_CONFIG_HOME", ""}, {"HOME", ""}}, fs::file_type::not_found},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case made; remove_all removes a link itself, not its target.
        fs::remove_all(SettingsPath());
        fs::remove_all(config + "/loop");
        c.make(SettingsPath());
        VizorbProcess p(x, config, c.env);
        EXPECT_TRUE(WaitFor([&] { return PanelAt(10, 50) && LensShown(); })) << p.Stderr();
        EXPECT_EQ(VizorbLines(p.Stderr()).size(), 1u) << p.Stderr();
        p.Signal(SIGTERM);
        EXPECT_EQ(p.Wait(10), 0) << p.Stderr();
        // symlink_status does not follow links, so this checks that a link is still a link and
        // that nothing was created where not_found is expected.
        EXPECT_EQ(fs::symlink_status(SettingsPath()).type(), c.type);
        EXPECT_EQ(ReadFile(plain), "a regular file");
        // Waits for the panel to go, so the next case's PanelAt is not fooled by the old window.
        EXPECT_TRUE(WaitFor([&] { return ShowsScreen(20, 60); }, 5)) << "the panel has gone";
    }
}

TEST_F(OddSettings, APanelOutOfReachComesBackAndAReachablePlaceIsKept) {
    // Two monitors side by side, A from x 0 and B from x 640, each 640 by 1024, so a place can lie
    // on B and become unreachable once B is removed.
    ASSERT_EQ(x.Run("xrandr --setmonitor A 640/0x1024/0+0+0 screen >/dev/null"), 0);
    ASSERT_EQ(x.Run("xrandr --setmonitor B 640/0x1024/0+640+0 none >/dev/null"), 0);
    struct Case {
        const char* name;
        const char* stored;
        bool withB;
        int left, top;  // where the panel opens
    };
    // Places on a monitor are kept, even -100 since part of the panel shows on A; places on no
    // monitor, including the int extremes, open at the defaults (10, 50).
    const Case cases[] = {
        {"on the second monitor", "300\n900\nSlight\nCircle\n", true, 900, 300},
        {"partly left of the first", "300\n-100\nSlight\nCircle\n", true, -100, 300},
        {"the second monitor unplugged", "300\n900\nSlight\nCircle\n", false, 10, 50},
        {"the largest Top", "2147483647\n100\nSlight\nCircle\n", false, 10, 50},
        {"the smallest Left", "300\n-2147483648\nSlight\nCircle\n", false, 10, 50},
    };
    // B is removed at most once and never added back, so the cases that need it come first.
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
    ASSERT_NO_FATAL_FAILURE(PasteIntoMagnification(10, 50, "Larg\ner\n", "Larger"));
    // A move of the panel saves the word.
    MovePanel(x, 200, 300);
    // Returns the file only once the new word is followed by the lens line, so WaitFor polls until
    // the save has landed.
    const auto saved = [&] {
        const std::string s = ReadFile(SettingsPath());
        return s.find("\nLarger\nCircle\n") != std::string::npos ? s : std::string();
    };
    ASSERT_TRUE(WaitFor([&] { return !saved().empty(); }, 5)) << ReadFile(SettingsPath());
    const std::string file = saved();
    // Four newlines means none of the pasted line breaks reached the file.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 4) << file;
}

TEST_F(OddSettings, TheSettingsFollowARelativeLinkAsTheSystemDoes) {
    // XDG_CONFIG_HOME is a link to dotfiles/cfg, and the settings file there a
    // link to ../vizorb.txt: the file in use is dotfiles/vizorb.txt.
    fs::create_directories(config + "/dotfiles/cfg");
    fs::create_directory_symlink("dotfiles/cfg", config + "/cfg");
    // The target is relative to the link's folder, dotfiles/cfg, so it means dotfiles/vizorb.txt;
    // joined lexically to config/cfg it would mean config/vizorb.txt, the decoy written below.
    fs::create_symlink("../vizorb.txt", config + "/dotfiles/cfg/vizorb2.plist");
    WriteFile(config + "/dotfiles/vizorb.txt", "300\n400\nSlight\nCircle\n");
    WriteFile(config + "/vizorb.txt", "unrelated\n");

    VizorbProcess p(x, config, {{"XDG_CONFIG_HOME", config + "/cfg"}});
    // The stored 300 and 400 are top and left, so the panel opens at left 400, top 300.
    ASSERT_TRUE(WaitFor([&] { return PanelAt(400, 300) && LensShown(); })) << p.Stderr();
    MovePanel(x, 200, 250);
    EXPECT_TRUE(WaitFor([&] { return SavedAt(LinesOf(ReadFile(config + "/dotfiles/vizorb.txt")), 200, 250); }, 5))
        << ReadFile(config + "/dotfiles/vizorb.txt");
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(10), 0) << p.Stderr();
    EXPECT_EQ(VizorbLines(p.Stderr()).size(), 0u) << p.Stderr();
    const auto lines = LinesOf(ReadFile(config + "/dotfiles/vizorb.txt"));
    EXPECT_TRUE(SavedAt(lines, 200, 250)) << ReadFile(config + "/dotfiles/vizorb.txt");
    EXPECT_EQ(lines.at(3), "Circle");
    EXPECT_EQ(ReadFile(config + "/vizorb.txt"), "unrelated\n");
    // The saves wrote through both links rather than replacing them with a folder or a regular
    // file.
    EXPECT_TRUE(fs::is_symlink(config + "/cfg"));
    EXPECT_TRUE(fs::is_symlink(config + "/dotfiles/cfg/vizorb2.plist"));
}

TEST_F(OddSettings, ASaveThatCannotBeMadeSaysSoOnceAndTheQuitFails) {
    // Handing files to another user with chown needs root.
    if (geteuid() != 0) GTEST_SKIP() << "the folders are set up for another user";
    const uid_t nobody = 65534;
    const std::string stored = "300\n400\nSlight\nCircle\n";
    // Vizorb runs as nobody; config is root's and nobody may only read it.
    chmod(config.c_str(), 0755);
    struct Case {
        const char* name;
        std::function<void()> make;
        bool asNobody;
        std::string file;       // the file whose content is checked
        int left, top;          // where the panel opens
        const char* reason;     // nullptr: the saves are made
    };
    const std::string sub = config + "/sub";
    // Nobody can read but not write in the first two cases; the dangling link runs as root and
    // finds no file; the last case lets nobody write the linked file but create no file in data or
    // sub.
    const Case cases[] = {
        {"a read-only folder",
         [&] {
             WriteFile(sub + "/vizorb2.plist", stored);
             chown(sub.c_str(), nobody, nobody);
             chown((sub + "/vizorb2.plist").c_str(), nobody, nobody);
             chmod((sub + "/vizorb2.plist").c_str(), 0444);
             chmod(sub.c_str(), 0555);
         },
         true, sub + "/vizorb2.plist", 400, 300, "Permission denied"},
        {"another user's folder", [&] { WriteFile(sub + "/vizorb2.plist", stored); }, true, sub + "/vizorb2.plist",
         400, 300, "Permission denied"},
        {"a dangling link into a missing folder",
         [&] { fs::create_symlink(sub + "/missing/vizorb2.plist", sub + "/vizorb2.plist"); }, false,
         sub + "/vizorb2.plist", 10, 50, "No such file or directory"},
        {"a link to a writable file in a folder that takes no new file",
         [&] {
             fs::create_directory(sub + "/data");
             WriteFile(sub + "/data/vizorb.txt", stored);
             chown((sub + "/data/vizorb.txt").c_str(), nobody, nobody);
             fs::create_symlink("data/vizorb.txt", sub + "/vizorb2.plist");
         },
         true, sub + "/data/vizorb.txt", 400, 300, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(sub);
        fs::create_directory(sub);
        c.make();
        // Content is kept for comparison only when a save is expected to fail and a regular file
        // exists; for the dangling link is_regular_file follows it and finds nothing, so the check
        // at the end is skipped.
        const std::string before = c.reason && fs::is_regular_file(c.file) ? ReadFile(c.file) : "";
        // The user set here applies only to the process made next, and is set back to root before
        // the next case.
        RunVizorbAs(c.asNobody ? nobody : 0);
        VizorbProcess p(x, config, {{"XDG_CONFIG_HOME", sub}});
        RunVizorbAs(0);
        EXPECT_TRUE(WaitFor([&] { return PanelAt(c.left, c.top) && LensShown(); })) << p.Stderr();
        // Two moves, each waited for, make two save attempts; the failing cases still expect just
        // one line of complaint.
        MovePanel(x, 200, 250);
        EXPECT_TRUE(WaitFor([&] { return PanelAt(200, 250); }, 5)) << p.Stderr();
        MovePanel(x, 220, 270);
        EXPECT_TRUE(WaitFor([&] { return PanelAt(220, 270); }, 5)) << p.Stderr();
        usleep(300000);
        p.Signal(SIGTERM);
        const int status = p.Wait(10);
        const std::string err = p.Stderr();
        EXPECT_EQ(err.find("unhandled exception"), std::string::npos) << err;
        EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
        if (c.reason) {
            EXPECT_EQ(status, 1) << err;
            EXPECT_EQ(VizorbLines(err).size(), 1u) << err;
            // The message names the settings path the program was given, not a link's target,
            // followed by the system's reason.
            EXPECT_NE(err.find(sub + "/vizorb2.plist: " + c.reason), std::string::npos) << err;
            if (!before.empty()) {
                EXPECT_EQ(ReadFile(c.file), before);
            }
        } else {
            EXPECT_EQ(status, 0) << err;
            EXPECT_EQ(VizorbLines(err).size(), 0u) << err;
            const auto lines = LinesOf(ReadFile(c.file));
            // The second move's place is the one saved.
            EXPECT_TRUE(SavedAt(lines, 220, 270)) << ReadFile(c.file);
            EXPECT_EQ(lines.at(2) + " " + lines.at(3), "Slight Circle");
            EXPECT_TRUE(fs::is_symlink(sub + "/vizorb2.plist"));
        }
        chmod(sub.c_str(), 0755);
    }
}

TEST_F(OddSettings, AnOverlongMagnificationIsCutWhereTheFileKeepsItAndLosesNothingElse) {
    WriteFile(SettingsPath(), "300\n400\nSlight\nRect\n");
    // 5,000 characters: 4,095 one-byte ones, then two-byte ones that no
    // longer fit into the 4,096 bytes a line of the file keeps.
    std::string pasted(4095, 'x');
    // 905 two-byte characters follow 4,095 single bytes: 5,000 characters in 5,905 bytes. The
    // first two-byte one would make 4,097 bytes, over the 4,096 a line keeps, so the box holds
    // only the 4,095 'x'.
    for (int i = 0; i < 905; ++i) pasted += "\xc3\xa9";
    {
        VizorbProcess p(x, config);
        ASSERT_TRUE(WaitFor([&] { return PanelAt(400, 300); })) << p.Stderr();
        ASSERT_NO_FATAL_FAILURE(PasteIntoMagnification(400, 300, pasted, std::string(4095, 'x')));
        MovePanel(x, 200, 250);
        const auto saved = [&] {
            const auto lines = LinesOf(ReadFile(SettingsPath()));
            // A third line over 1,000 bytes shows the long word was saved, not the stored
            // "Slight".
            return SavedAt(lines, 200, 250) && lines[2].size() > 1000;
        };
        ASSERT_TRUE(WaitFor(saved, 5)) << ReadFile(SettingsPath()).substr(0, 100);
        p.Signal(SIGTERM);
        EXPECT_EQ(p.Wait(10), 0) << p.Stderr();
        const auto lines = LinesOf(ReadFile(SettingsPath()));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2], std::string(4095, 'x'));
        EXPECT_EQ(lines[3], "Rect");
    }
    // The next start opens where the panel was left, with the Rect lens.
    const auto firstRun = LinesOf(ReadFile(SettingsPath()));
    VizorbProcess p(x, config);
    EXPECT_TRUE(WaitFor([&] { return PanelAt(200, 250); })) << p.Stderr();
    p.Signal(SIGTERM);
    EXPECT_EQ(p.Wait(10), 0) << p.Stderr();
    const auto lines = LinesOf(ReadFile(SettingsPath()));
    ASSERT_EQ(lines.size(), 4u);
    // The second run quits without a move, so the file keeps the first run's top and left 200
    // along with the Rect lens.
    EXPECT_EQ(lines[0] + " " + lines[1] + " " + lines[3], firstRun.at(0) + " 200 Rect");
}
