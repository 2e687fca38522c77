#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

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
