// The real program with a broken capture plug-in in its plug-in folder: it
// says so in one line and goes on without captures. The program finds its
// plug-ins beside itself, so each run uses a copy of it in a folder tree of
// the test's own.
#include <elf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Xvfb.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

bool IsRed(std::uint32_t c) { return (c >> 16 & 255) >= 150 && (c >> 8 & 255) <= 60 && (c & 255) <= 60; }

}  // namespace

TEST(BrokenPlugin, TheProgramSaysSoInOneLineAndGoesOnWithoutCaptures) {
    XvfbServer x;
    x.PaintRootPattern();
    const fs::path tree = MakeTempDir("vizorb-e2e-plugin");
    fs::create_directories(tree / "bin");
    fs::create_directories(tree / "lib" / "vizorb");
    fs::create_directories(tree / "config");
    const std::string program = (tree / "bin" / "vizorb").string();
    fs::copy_file(VizorbPath(), program);
    const std::string plugin = (tree / "lib" / "vizorb" / "Screenshot.so").string();
    const std::string good = ReadFile(fs::path(VizorbPath()).parent_path().parent_path() / "lib/vizorb/Screenshot.so");
    ASSERT_GT(good.size(), 2000u);

    struct Case {
        const char* what;
        std::function<void()> make;
        const char* why;
    } cases[] = {
        {"the first 2,000 bytes of the plug-in", [&] { WriteFile(plugin, good.substr(0, 2000)); },
         "the file is cut short"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(plugin.c_str(), 0644), 0); }, "not a regular file"},
        {"the plug-in marked as built for arm64",
         [&] {
             std::string arm64 = good;
             arm64[18] = char(EM_AARCH64), arm64[19] = 0;  // e_machine, little-endian
             WriteFile(plugin, arm64);
         },
         "built for another processor (arm64)"},
        {"a library whose REALPluginMain is data", [&] { fs::copy_file(DATA_ENTRY_PLUGIN, plugin); },
         "its REALPluginMain is not a function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(plugin);
        c.make();
        VizorbProcess p(x, (tree / "config").string(), {}, program);
        // The panel and the lens with its prompt.
        const auto started = [&] {
            const std::uint32_t prompt = x.Pixel(450, 350), panel = x.Pixel(20, 60);
            return (prompt >> 16 & 255) >= 225 && (prompt & 255) >= 225 && panel != XvfbServer::PatternAt(20, 60);
        };
        EXPECT_TRUE(WaitFor(started)) << p.Stderr();
        // Dragging and letting go asks for a capture, which yields nothing.
        x.MoveMouse(450, 350);
        x.MouseDown(1);
        for (int i = 1; i <= 5; ++i) {
            usleep(20000);
            x.MoveMouse(450 + 10 * i, 350 + 10 * i);
        }
        x.MouseUp(1);
        // The lens at (350, 350): its frame, and inside it the screen as it is.
        EXPECT_TRUE(WaitFor([&] { return IsRed(x.Pixel(350 + 5, 350 + 150)); }, 5)) << "the lens's frame";
        usleep(300000);
        for (auto [sx, sy] : {std::pair{420, 440}, {560, 470}, {470, 580}})
            EXPECT_EQ(x.Pixel(sx, sy), XvfbServer::PatternAt(sx, sy)) << "at " << sx << "," << sy;
        EXPECT_TRUE(p.Running()) << p.Stderr();
        p.Signal(SIGTERM);
        EXPECT_EQ(p.Wait(10), 0) << p.Stderr();
        EXPECT_EQ(VizorbLines(p.Stderr()),
                  std::vector<std::string>{"vizorb: plug-in \"" + plugin + "\" not loaded: " + c.why});
    }
    RemoveTree(tree.string());
}
