#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "Xvfb.h"
#include "rbframework/Files.h"

using namespace rb;
using testsupport::MakeTempDir;
using testsupport::ReadFile;
using testsupport::RemoveTree;
using testsupport::WriteFile;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir(); }
    void TearDown() override { RemoveTree(dir); }
    std::string dir;
};

TEST_F(FilesTest, ReadLineAcceptsEveryLineEndAndGivesEmptyPastTheEnd) {
    WriteFile(dir + "/f", "a\nb\r\nc\rd");
    auto in = New<FolderItem>(dir + "/f")->OpenAsTextFile();
    ASSERT_TRUE(in);
    EXPECT_EQ(in->ReadLine(), "a");
    EXPECT_EQ(in->ReadLine(), "b");
    EXPECT_EQ(in->ReadLine(), "c");
    EXPECT_EQ(in->ReadLine(), "d");
    EXPECT_EQ(in->ReadLine(), "");
    EXPECT_EQ(in->ReadLine(), "");
}

TEST_F(FilesTest, NewFileReplacesTheOldOneOnlyWhenComplete) {
    auto item = New<FolderItem>(dir + "/settings");
    WriteFile(item->Path(), "old\n");
    {
        auto out = item->CreateTextFile();
        ASSERT_TRUE(out);
        out->WriteLine("new");
        EXPECT_EQ(ReadFile(item->Path()), "old\n");  // still the old file while writing
        // destroyed without Close: the half-written file is discarded
    }
    EXPECT_EQ(ReadFile(item->Path()), "old\n");
    auto out = item->CreateTextFile();
    out->WriteLine("new");
    EXPECT_TRUE(out->Close());
    EXPECT_EQ(ReadFile(item->Path()), "new\n");
    // No temporary files are left behind.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(FilesTest, UnwritableFolderGivesNilWriterAndMissingFileNilReader) {
    auto item = New<FolderItem>(dir + "/missing");
    EXPECT_FALSE(item->Exists());
    EXPECT_FALSE(item->OpenAsTextFile());
    if (geteuid() != 0) {  // root writes anywhere
        chmod(dir.c_str(), 0555);
        EXPECT_FALSE(item->CreateTextFile());
        chmod(dir.c_str(), 0755);
    }
}

TEST_F(FilesTest, PreferencesFolderFollowsXdgConfigHomeAndIsCreated) {
    std::string xdg = dir + "/config/deeper";
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    auto prefs = PreferencesFolder();
    ASSERT_TRUE(prefs);
    EXPECT_EQ(prefs->Path(), xdg);
    EXPECT_TRUE(prefs->Directory());
    unsetenv("XDG_CONFIG_HOME");
}

// Sockets are made in place, so that the table can hold one.
static bool MakeSocketFile(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

TEST_F(FilesTest, OnlyARegularFileIsReadAndOpeningAnythingElseDoesNotBlock) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool readable;
    };
    const Case cases[] = {
        {"regular file", [](const std::string& p) { WriteFile(p, "1\n"); }, true},
        {"link to a regular file",
         [this](const std::string& p) {
             WriteFile(dir + "/target", "1\n");
             symlink("target", p.c_str());
         },
         true},
        {"pipe", [](const std::string& p) { mkfifo(p.c_str(), 0644); }, false},
        {"link to /dev/zero", [](const std::string& p) { symlink("/dev/zero", p.c_str()); }, false},
        {"socket", [](const std::string& p) { ASSERT_TRUE(MakeSocketFile(p)); }, false},
        {"folder", [](const std::string& p) { std::filesystem::create_directory(p); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + std::to_string(&c - cases);
        c.make(path);
        auto item = New<FolderItem>(path);
        EXPECT_TRUE(item->Exists());
        auto in = item->OpenAsTextFile();  // a pipe without a writer would block here
        EXPECT_EQ(static_cast<bool>(in), c.readable);
        if (in) {
            EXPECT_EQ(in->ReadLine(), "1");
        }
    }
    if (geteuid() != 0) {  // root reads anything
        WriteFile(dir + "/private", "1\n");
        chmod((dir + "/private").c_str(), 0);
        EXPECT_FALSE(New<FolderItem>(dir + "/private")->OpenAsTextFile());
    }
}

TEST_F(FilesTest, AnOverlongLineIsCutAndEndsTheText) {
    const std::size_t max = TextInputStream::kMaxLineBytes;
    WriteFile(dir + "/f", std::string(max, 'a') + "\n" + std::string(3 * max, 'b') + "\nc\n");
    auto in = New<FolderItem>(dir + "/f")->OpenAsTextFile();
    EXPECT_EQ(in->ReadLine(), std::string(max, 'a'));  // exactly the limit: whole
    EXPECT_EQ(in->ReadLine(), std::string(max, 'b'));
    EXPECT_EQ(in->ReadLine(), "");
    EXPECT_EQ(in->ReadLine(), "");
}

TEST_F(FilesTest, ALinkStaysALinkAndTheFileKeepsItsPermissions) {
    namespace fs = std::filesystem;
    fs::create_directory(dir + "/real");
    WriteFile(dir + "/real/settings", "old\n");
    chmod((dir + "/real/settings").c_str(), 0600);
    fs::create_symlink("real/settings", dir + "/link");
    fs::create_symlink("link", dir + "/chain");

    auto out = New<FolderItem>(dir + "/chain")->CreateTextFile();
    ASSERT_TRUE(out);
    out->WriteLine("new");
    ASSERT_TRUE(out->Close());
    EXPECT_TRUE(fs::is_symlink(dir + "/chain"));
    EXPECT_TRUE(fs::is_symlink(dir + "/link"));
    EXPECT_EQ(ReadFile(dir + "/real/settings"), "new\n");
    EXPECT_EQ(fs::status(dir + "/real/settings").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The temporary file was made next to the target and is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir + "/real"), fs::directory_iterator()), 1);

    // A link whose target is missing gets its target made, with what the
    // umask allows a new file.
    fs::create_symlink("real/new", dir + "/dangling");
    const mode_t saved = umask(027);
    out = New<FolderItem>(dir + "/dangling")->CreateTextFile();
    umask(saved);
    out->WriteLine("made");
    ASSERT_TRUE(out->Close());
    EXPECT_TRUE(fs::is_symlink(dir + "/dangling"));
    EXPECT_EQ(ReadFile(dir + "/real/new"), "made\n");
    EXPECT_EQ(fs::status(dir + "/real/new").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(FilesTest, ASaveRemovesTheTemporaryFilesThatInterruptedSavesLeft) {
    namespace fs = std::filesystem;
    for (const char* name : {".settings.a1B2c3", ".settings.zzzzzz", ".settings.toolong1", ".other.a1B2c3", "keep"})
        WriteFile(dir + "/" + name, "x");
    fs::create_directory(dir + "/.settings.folder");
    auto out = New<FolderItem>(dir + "/settings")->CreateTextFile();
    out->WriteLine("new");
    ASSERT_TRUE(out->Close());
    std::set<std::string> left;
    for (auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"settings", ".settings.toolong1", ".other.a1B2c3", "keep",
                                            ".settings.folder"}));
}
