// The framework's plug-in host: what it reports, and the real Screenshot
// plug-in loaded by absolute path and called through bound declarations
// against a private Xvfb with two monitors.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TwoMonitorServer.h"
#include "Xvfb.h"
#include "rbframework/PluginHost.h"
#include "rbframework/Runtime.h"

namespace {

using testsupport::XvfbServer;

const char* const kRectDeclaration =
    "ScreenshotRectZolt(left as integer, top as integer, width as integer, height as integer) as picture";
const char* const kScaledDeclaration =
    "ScreenshotRectZolt(left as integer, top as integer, width as integer, height as integer, destwidth as "
    "integer, destheight as integer) as picture";
const char* const kMainDisplayDeclaration = "ScreenshotZolt as picture";
const char* const kDisplayDeclaration = "ScreenshotDisplayZolt(index as integer) as picture";

int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Runs f and answers what it wrote on standard error.
template <class F>
std::string Stderr(F f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
}

TEST(PluginHost, PluginsThatCannotBeLoadedAreReportedOnce) {
    const std::string missing = "/nonexistent-folder/Screenshot.so";
    const std::string relative = "lib/vizorb/Screenshot.so";
    const std::string noEntry = NO_ENTRY_PLUGIN;
    const std::string err = Stderr([&] {
        for (int i = 0; i < 2; ++i) {
            rb::LoadPluginFile(missing);
            rb::LoadPluginFile(relative);
            rb::LoadPluginFile(noEntry);
        }
    });
    EXPECT_EQ(Occurrences(err, "\"" + missing + "\" not loaded"), 1) << err;
    EXPECT_EQ(Occurrences(err, "\"" + relative + "\" not loaded: not an absolute path"), 1) << err;
    EXPECT_EQ(Occurrences(err, noEntry + "\" not loaded: it has no REALPluginMain"), 1) << err;
}

// Matches a standard error that holds exactly one line of Vizorb's, this one
// (the runtime may write lines of its own).
class HasOneVizorbLine : public ::testing::MatcherInterface<const std::string&> {
public:
    explicit HasOneVizorbLine(std::string line) : line_(std::move(line)) {}
    bool MatchAndExplain(const std::string& err, ::testing::MatchResultListener* listener) const override {
        const std::vector<std::string> ours = testsupport::VizorbLines(err);
        *listener << "its lines from vizorb are " << ::testing::PrintToString(ours);
        return ours == std::vector<std::string>{line_};
    }
    void DescribeTo(std::ostream* os) const override { *os << "has the one line from vizorb \"" << line_ << "\""; }

private:
    std::string line_;
};

// A broken plug-in in the place of a good one: each is refused before it
// can crash or stop the program, is reported in one line saying why, and
// the function it should have registered is unbound and yields nil. Each
// case runs in a fresh process (which makes the same files again), so that
// nothing else has been loaded or reported there.
TEST(PluginHost, ABrokenPluginIsRefusedInOneLineAndItsFunctionsYieldNil) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path folder = BROKEN_PLUGIN_FOLDER;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string good = testsupport::ReadFile(SCREENSHOT_PLUGIN);
    ASSERT_GT(good.size(), 2000u);
    const auto file = [&](const std::string& name, const std::string& content) {
        testsupport::WriteFile((folder / name).string(), content);
        return (folder / name).string();
    };
    const std::string fifo = (folder / "fifo.so").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = (folder / "folder.so").string();
    std::filesystem::create_directory(directory);
    std::string cutPhdrs = good.substr(0, 64 + 56 * 2);  // the header and two of its program headers
    std::string otherProcessor = good;  // the same library marked as built for another processor
#if defined(__aarch64__)
    const std::uint16_t otherMachine = EM_X86_64;
    const std::string otherName = "x86-64";
#else
    const std::uint16_t otherMachine = EM_AARCH64;
    const std::string otherName = "arm64";
#endif
    std::memcpy(&otherProcessor[offsetof(Elf64_Ehdr, e_machine)], &otherMachine, sizeof otherMachine);

    struct Row {
        std::string what, path, why;
    } rows[] = {
        {"a copy cut short", file("cut.so", good.substr(0, 2000)), "the file is cut short"},
        {"a copy cut inside its program headers", file("cutheaders.so", cutPhdrs), "the file is cut short"},
        {"a FIFO", fifo, "not a regular file"},
        {"a folder", directory, "not a regular file"},
        {"an empty file", file("empty.so", ""), "not a shared library"},
        {"a text file", file("text.so", "#!/bin/sh\necho not a library\n"), "not a shared library"},
        {"a library for another processor", file("other.so", otherProcessor),
         "built for another processor (" + otherName + ")"},
        {"a library whose REALPluginMain is data", DATA_ENTRY_PLUGIN, "its REALPluginMain is not a function"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EXIT(
            {
                ::alarm(20);  // a load that blocks fails the case
                rb::LoadPluginFile(row.path);
                rb::PluginPictureFunction capture(kRectDeclaration);
                const bool nil = !capture.IsBound() && capture(0, 0, 8, 8).IsNil();
                std::fflush(nullptr);
                _exit(nil ? 0 : 3);  // at once: the runtime is still up
            },
            ::testing::ExitedWithCode(0),
            ::testing::MakeMatcher(
                new HasOneVizorbLine("vizorb: plug-in \"" + row.path + "\" not loaded: " + row.why)));
    }
    std::filesystem::remove_all(folder);
}

TEST(PluginHost, LoadPluginsLooksInThePluginFolderOnce) {
    const std::string expected = rb::PluginFolder() + "/Screenshot.so";
    const bool there = std::filesystem::exists(expected);
    const std::string err = Stderr([] {
        rb::LoadPlugins();
        rb::LoadPlugins();
    });
    EXPECT_EQ(Occurrences(err, "\"" + expected + "\" not loaded"), there ? 0 : 1) << err;
}

// Runs scenario in a fresh process, where no plug-in has failed to load
// yet; its failures are shown and counted here.
void InFreshProcess(void (*scenario)()) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            scenario();
            const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
            for (int i = 0; i < result->total_part_count(); ++i)
                if (result->GetTestPartResult(i).failed())
                    std::fprintf(stderr, "%s\n", result->GetTestPartResult(i).message());
            std::fflush(nullptr);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Alone in its process: after a plug-in has failed to load, its missing
// functions are not reported again.
TEST(PluginHost, AnUnknownDeclarationIsReportedOnceAndYieldsNil) {
    InFreshProcess([] {
        const std::string declaration = "ScreenshotRectZolt(left as integer) as picture";
        rb::PluginPictureFunction first, second;
        const std::string err = Stderr([&] {
            first = rb::PluginPictureFunction(declaration);
            second = rb::PluginPictureFunction(declaration);
        });
        EXPECT_EQ(Occurrences(err, declaration), 1) << err;
        EXPECT_FALSE(first.IsBound());
        EXPECT_TRUE(first(1, 2, 3, 4).IsNil());
        EXPECT_TRUE(rb::PluginPictureFunction()(1).IsNil());
    });
}

class RealPlugin : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = StartTwoMonitorServer();  // the plug-in connects at its first capture
        const std::string err = Stderr([] { rb::LoadPluginFile(SCREENSHOT_PLUGIN); });
        EXPECT_EQ(err, "");
    }
    static void TearDownTestSuite() { server.reset(); }

    // Expects every pixel (x, y) of picture to be expected(x, y).
    template <class Expected>
    static void ExpectPixels(const rb::Ref<rb::Picture>& picture, int width, int height, Expected expected) {
        ASSERT_FALSE(picture.IsNil());
        ASSERT_EQ(picture->Width(), width);
        ASSERT_EQ(picture->Height(), height);
        const auto* bits = reinterpret_cast<const std::uint8_t*>(std::as_const(*picture).Bits());
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(bits + y * picture->BytesPerRow());
            for (int x = 0; x < width; ++x) {
                const std::uint32_t want = expected(x, y);
                if (row[x] != want && wrong++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << row[x] << " not " << want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    // Expects every pixel of picture to be the opaque screen pixel at
    // (left + x * scale, top + y * scale), x and y counted in the picture.
    static void ExpectScreen(const rb::Ref<rb::Picture>& picture, int left, int top, int width, int height,
                             double scale = 1.0) {
        ExpectPixels(picture, width, height, [&](int x, int y) {
            return 0xFF000000u |
                   XvfbServer::PatternAt(left + static_cast<int>(x * scale), top + static_cast<int>(y * scale));
        });
    }

    static std::unique_ptr<XvfbServer> server;
};

std::unique_ptr<XvfbServer> RealPlugin::server;

TEST_F(RealPlugin, ARectangleAcrossBothMonitorsIsTheScreensPixels) {
    rb::PluginPictureFunction capture(kRectDeclaration);
    ASSERT_TRUE(capture.IsBound());
    rb::Ref<rb::Picture> picture = capture(600, 100, 80, 50);
    ExpectScreen(picture, 600, 100, 80, 50);
    EXPECT_EQ(picture.use_count(), 1);  // the caller's alone
}

TEST_F(RealPlugin, EachPictureHasPixelsOfItsOwnToDrawOn) {
    rb::PluginPictureFunction capture(kMainDisplayDeclaration);
    rb::Ref<rb::Picture> first = capture();
    rb::Ref<rb::Picture> second = capture();
    ASSERT_FALSE(first.IsNil());
    first->Graphics()->SetForeColor(rb::RGB(0x12, 0x34, 0x56));
    first->Graphics()->FillRect(0, 0, 10, 10);
    EXPECT_EQ(std::as_const(*first).Bits()[0], 0xFF123456u);
    ExpectScreen(second, 0, 0, 640, 1024);
}

TEST_F(RealPlugin, TheScaledFormStretchesTheRectangle) {
    rb::PluginPictureFunction capture(kScaledDeclaration);
    ASSERT_TRUE(capture.IsBound());
    ExpectScreen(capture(620, 300, 40, 30, 80, 60), 620, 300, 80, 60, 0.5);
}

TEST_F(RealPlugin, WholeDisplayCapturesAreTheScreensPixels) {
    rb::PluginPictureFunction mainDisplay(kMainDisplayDeclaration);
    rb::PluginPictureFunction display(kDisplayDeclaration);
    ASSERT_TRUE(mainDisplay.IsBound());
    ASSERT_TRUE(display.IsBound());
    ExpectScreen(mainDisplay(), 0, 0, 640, 1024);
    ExpectScreen(display(1), 640, 0, 640, 1024);
    EXPECT_TRUE(display(2).IsNil());
}

// A whole-display picture holds the display's pixels as captured; every way a
// caller reaches them shows the opaque screen colours, once each.
TEST_F(RealPlugin, AWholeDisplayPictureShowsTheScreenThroughEveryUseOfItsPixels) {
    constexpr int kWidth = 640, kHeight = 1024, kBand = 10;  // the band: rows 0 to 9
    auto fresh = [] { return rb::NewPicture(kWidth, kHeight, 32); };
    auto fill = [](const rb::Ref<rb::Picture>& pic, rb::Color colour) {
        pic->Graphics()->SetForeColor(colour);
        pic->Graphics()->FillRect(0, 0, kWidth, kBand);
    };
    struct Case {
        const char* use;
        std::function<rb::Ref<rb::Picture>(const rb::Ref<rb::Picture>&)> apply;  // answers the picture to look at
        std::uint32_t band;  // the band's colour there; 0 for the screen's
    };
    const Case cases[] = {
        {"its pixels read", [](const auto& shot) { return shot; }, 0},
        {"its graphics drawn on",
         [&](const auto& shot) {
             fill(shot, rb::RGB(0x12, 0x34, 0x56));
             return shot;
         },
         0xFF123456u},
        {"drawn into another picture",
         [&](const auto& shot) {
             auto out = fresh();
             out->Graphics()->DrawPicture(shot, 0, 0);
             return out;
         },
         0},
        {"drawn with its mask hiding the band",
         [&](const auto& shot) {
             fill(shot->Mask(), rb::RGB(255, 255, 255));
             auto out = fresh();
             fill(out, rb::RGB(0x65, 0x43, 0x21));
             out->Graphics()->DrawPicture(shot, 0, 0);
             return out;
         },
         0xFF654321u},
    };
    rb::PluginPictureFunction capture(kMainDisplayDeclaration);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.use);
        rb::Ref<rb::Picture> shot = capture();
        ASSERT_FALSE(shot.IsNil());
        EXPECT_EQ(shot->Depth(), 32);
        rb::Ref<rb::Picture> seen = c.apply(shot);
        ExpectPixels(seen, kWidth, kHeight, [&](int x, int y) {
            return y < kBand && c.band ? c.band : 0xFF000000u | XvfbServer::PatternAt(x, y);
        });
        if (seen.get() != shot.get()) ExpectScreen(shot, 0, 0, kWidth, kHeight);  // still as captured
    }
}

TEST_F(RealPlugin, AFunctionCalledWithTheWrongNumberOfIntegersYieldsNil) {
    rb::PluginPictureFunction capture(kRectDeclaration);
    const std::string err = Stderr([&] {
        EXPECT_TRUE(capture().IsNil());
        EXPECT_TRUE(capture().IsNil());
    });
    EXPECT_EQ(Occurrences(err, "called with 0 integers"), 1) << err;
}

}  // namespace
