/*
 * Tests of FolderItem text files, run in a fresh temporary folder for each test: reading lines
 * with any line end, and saves that go to a temporary file and replace the target only on Close.
 * They also cover following links, keeping the target's mode and owner, removing stale temporary
 * files, and writing in place where no temporary file can be made. Helpers list a folder's names
 * and pick out the one new name after a step. Others run a step in a forked child, so it can die
 * mid-save or change user, and set a file's times back an hour. Tests that switch to another user
 * or give files away run only as root and skip otherwise.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "Xvfb.h"
#include "rbframework/Files.h"

using namespace rb;
using testsupport::MakeTempDir;
using testsupport::ReadFile;
using testsupport::RemoveTree;
using testsupport::WriteFile;

// Each test gets its own folder, made in SetUp and removed whole in TearDown, so the files, links
// and pipes of one test never meet another's.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir(); }
    void TearDown() override { RemoveTree(dir); }
    std::string dir;
};

namespace {

// Gives the bare names of the folder's direct entries, sorted by the set; a link is listed under
// its own name.
std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The one name in after that is not in before.
std::string NewName(const std::set<std::string>& before, const std::set<std::string>& after) {
    // set_difference needs both ranges sorted, which std::set gives. Example: before {a, b}, after
    // {.x, a, b} gives ".x". No new name, or two, gives "", which the callers' ASSERT_NE turns
    // into a failure.
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    return added.size() == 1 ? added[0] : std::string();
}

// Runs f in a child process and gives its exit status.
int InChild(const std::function<int()>& f) {
    // The child leaves through _exit, so it never returns into the test framework or runs the exit
    // handlers it copied from the parent. A child killed by a signal is reported as 128 plus the
    // signal number, e.g. 9 gives 137, so it can't be taken for one of f's own codes.
    const pid_t pid = fork();
    if (pid == 0) _exit(f());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Flags 0 follow a link. Both access and modification times are set an hour back, so a temporary
// file looks like one left long ago.
void MakeOld(const std::string& path) {
    const timespec anHourAgo{time(nullptr) - 3600, 0};
    const timespec times[2] = {anHourAgo, anHourAgo};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

}  // namespace

// LF, CRLF and a lone CR each end a line, and a last line with no line end is still returned. Past
// the end, ReadLine keeps giving "".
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

// Until Close, the writer's lines go somewhere other than the target, so the target keeps its old
// text throughout.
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
    // The (void)e only marks the entry as used. One entry means that only settings is left.
    for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++entries;
    EXPECT_EQ(entries, 1);
}

// A missing file has no reader. A folder without write permission gives no writer.
TEST_F(FilesTest, UnwritableFolderGivesNilWriterAndMissingFileNilReader) {
    auto item = New<FolderItem>(dir + "/missing");
    EXPECT_FALSE(item->Exists());
    EXPECT_FALSE(item->OpenAsTextFile());
    // Root passes permission bits, so the 0555 folder would not stop its save.
    if (geteuid() != 0) {  // root writes anywhere
        chmod(dir.c_str(), 0555);
        EXPECT_FALSE(item->CreateTextFile());
        // The mode is put back so that TearDown can remove the folder.
        chmod(dir.c_str(), 0755);
    }
}

// The path is absolute and neither config nor deeper exists yet, so PreferencesFolder has to make
// both levels.
TEST_F(FilesTest, PreferencesFolderFollowsXdgConfigHomeAndIsCreated) {
    std::string xdg = dir + "/config/deeper";
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    auto prefs = PreferencesFolder();
    ASSERT_TRUE(prefs);
    EXPECT_EQ(prefs->Path(), xdg);
    EXPECT_TRUE(prefs->Directory());
    // The environment is the whole process's, so it is reset for the tests after this one.
    unsetenv("XDG_CONFIG_HOME");
}

// The current folder is switched to dir, so any relative path that were used would show up as a
// new name under dir in the check at the end.
TEST_F(FilesTest, RelativeXdgConfigHomeAndHomeAreIgnored) {
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    struct Case {
        const char* xdg;  // nullptr: unset
        std::string home;
        std::string expected;  // "": no folder
    };
    // First row: a relative XDG_CONFIG_HOME is passed over for HOME/.config. Second and third
    // rows: a relative HOME gives no folder, whatever XDG_CONFIG_HOME holds.
    const Case cases[] = {
        {"relcfg", dir + "/home", dir + "/home/.config"},
        {nullptr, "relhome", ""},
        {"relcfg", "relhome", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "unset") + ", HOME " + c.home);
        if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else unsetenv("XDG_CONFIG_HOME");
        setenv("HOME", c.home.c_str(), 1);
        auto prefs = PreferencesFolder();
        EXPECT_EQ(prefs ? prefs->Path() : "", c.expected);
    }
    // The current folder and HOME are process-wide, so both are restored before the final check.
    std::filesystem::current_path(cwd);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    // Nothing was made under the current folder.
    EXPECT_EQ(Names(dir), (std::set<std::string>{"home"}));
}

// Sockets are made in place, so that the table can hold one.
static bool MakeSocketFile(const std::string& path) {
    // bind makes the socket file at path, and closing the descriptor leaves that file in place.
    // The result is false if either socket or bind fails.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (fd >= 0) close(fd);
    return ok;
}

// Only a regular file, directly or through a link, gives a reader. A pipe, a device, a socket and
// a folder give none, and opening them must not wait.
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
        // Each case's path is named after its index in cases, "0" to "5", from the pointer
        // difference.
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
    // A file with mode 0 can't be read by anyone but root.
    if (geteuid() != 0) {  // root reads anything
        WriteFile(dir + "/private", "1\n");
        chmod((dir + "/private").c_str(), 0);
        EXPECT_FALSE(New<FolderItem>(dir + "/private")->OpenAsTextFile());
    }
}

// With L = kMaxLineBytes: a line of exactly L bytes comes back whole. A line of 3L bytes comes
// back as its first L bytes, and the rest up to its line end is skipped, so the next ReadLine
// gives "c".
TEST_F(FilesTest, AnOverlongLineIsCutAndTheLinesAfterItAreStillRead) {
    const std::size_t max = TextInputStream::kMaxLineBytes;
    const std::string a(max, 'a'), b(max, 'b');
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> lines;  // then "" past the end
    };
    // The two-byte case: L-1 x's, then a character in bytes L to L+1, so the line stops at L-1.
    // The four-byte case across the limit: the character would end at byte L+2, so it is dropped.
    // The last case: L-4 x's plus four bytes end exactly at L, so they stay and only the z after
    // them is cut.
    const Case cases[] = {
        {"exactly the limit is whole, more is cut", a + "\n" + b + b + b + "\nc\n", {a, b, "c"}},
        {"CRLF after a cut line", b + b + "\r\nd", {b, "d"}},
        {"CR after a cut line", b + "b\re\n", {b, "e"}},
        // A character that the limit would split is left out whole, so the
        // cut line is still UTF-8.
        {"two-byte character across the limit", std::string(max - 1, 'x') + "\xc3\xa9yz\nf\n",
         {std::string(max - 1, 'x'), "f"}},
        {"four-byte character across the limit", std::string(max - 2, 'x') + "\xf0\x9f\x98\x80\ng",
         {std::string(max - 2, 'x'), "g"}},
        {"four-byte character ending at the limit", std::string(max - 4, 'x') + "\xf0\x9f\x98\x80z\ng",
         {std::string(max - 4, 'x') + "\xf0\x9f\x98\x80", "g"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir + "/f", c.content);
        auto in = New<FolderItem>(dir + "/f")->OpenAsTextFile();
        ASSERT_TRUE(in);
        for (const auto& line : c.lines) EXPECT_EQ(in->ReadLine(), line);
        EXPECT_EQ(in->ReadLine(), "");
    }
}

// chain leads to link, which leads to real/settings. The save must write through both to the real
// file, keep its 0600 mode and leave both links as links.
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
    // A umask of 027 takes group write and all bits for others out of 0666, leaving 0640, which
    // the check below expects. It is restored right after CreateTextFile, before Close, so the
    // mode comes from the umask at creation.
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

// Every file of others is set back an hour, so their age alone does not let a save remove them.
// Each must still be there at the end.
TEST_F(FilesTest, ASaveRemovesOnlyItsOwnTemporaryFilesThatNoSaveIsStillWriting) {
    namespace fs = std::filesystem;
    const auto item = New<FolderItem>(dir + "/settings");
    // Files of other programs and of the user, old ones included.
    const std::set<std::string> others = {".settings.backup", ".settings.2024-1", ".settings.a1B2c3",
                                          ".other.a1B2c3", "keep"};
    for (const auto& name : others) {
        WriteFile(dir + "/" + name, "x");
        MakeOld(dir + "/" + name);
    }
    // Two saves that ended with their process, before they were complete:
    // one long ago, one a moment ago (it could be a save still under way).
    std::set<std::string> before = Names(dir);
    // The child writes a line and then calls _exit without Close or any destructor, so its
    // temporary file stays behind as it would after a crash. A return of 1 means no writer could
    // be made.
    const auto interruptedSave = [&] {
        auto out = item->CreateTextFile();
        if (!out) return 1;
        out->WriteLine("never finished");
        _exit(0);
    };
    ASSERT_EQ(InChild(interruptedSave), 0);
    const std::string stale = NewName(before, Names(dir));
    ASSERT_NE(stale, "");
    // Only the first interrupted save's file is aged. It is the stale one that the next save is
    // expected to remove; recent stays.
    MakeOld(dir + "/" + stale);
    before = Names(dir);
    ASSERT_EQ(InChild(interruptedSave), 0);
    const std::string recent = NewName(before, Names(dir));
    ASSERT_NE(recent, "");
    // A save of another running instance that has been under way for long.
    before = Names(dir);
    // This writer stays open in this process while its temporary file is aged an hour. The
    // expected names below keep that file.
    auto other = item->CreateTextFile();
    ASSERT_TRUE(other);
    const std::string othersTemp = NewName(before, Names(dir));
    ASSERT_NE(othersTemp, "");
    MakeOld(dir + "/" + othersTemp);
    other->WriteLine("other instance");

    auto out = item->CreateTextFile();
    out->WriteLine("new");
    ASSERT_TRUE(out->Close());
    // The only name that is expected to go is stale.
    std::set<std::string> expected = others;
    expected.insert({"settings", recent, othersTemp});
    EXPECT_EQ(Names(dir), expected);
    // other closes after out, so its text is what the file holds at the end.
    EXPECT_TRUE(other->Close());
    EXPECT_EQ(ReadFile(item->Path()), "other instance\n");
}

// The relative target ../settings.txt is resolved from dotfiles/cfg, where the link really lies,
// and not from the cfg link's own folder. Both reading and saving must reach
// dotfiles/settings.txt.
TEST_F(FilesTest, ARelativeLinkIsFollowedFromTheFolderThatReallyHoldsIt) {
    namespace fs = std::filesystem;
    // cfg is a link to dotfiles/cfg, where settings is a link to ../settings.txt:
    // the system reads dotfiles/settings.txt, never the settings.txt beside cfg.
    fs::create_directories(dir + "/dotfiles/cfg");
    fs::create_directory_symlink("dotfiles/cfg", dir + "/cfg");
    fs::create_symlink("../settings.txt", dir + "/dotfiles/cfg/settings");
    WriteFile(dir + "/dotfiles/settings.txt", "mine\n");
    WriteFile(dir + "/settings.txt", "unrelated\n");

    const auto item = New<FolderItem>(dir + "/cfg/settings");
    auto in = item->OpenAsTextFile();
    ASSERT_TRUE(in);
    EXPECT_EQ(in->ReadLine(), "mine");
    auto out = item->CreateTextFile();
    ASSERT_TRUE(out);
    out->WriteLine("saved");
    ASSERT_TRUE(out->Close());
    EXPECT_EQ(ReadFile(dir + "/dotfiles/settings.txt"), "saved\n");
    EXPECT_EQ(ReadFile(dir + "/settings.txt"), "unrelated\n");
    EXPECT_TRUE(fs::is_symlink(dir + "/cfg"));
    EXPECT_TRUE(fs::is_symlink(dir + "/dotfiles/cfg/settings"));
}

// A loop or a self-link exists as an entry, but a link into a missing folder does not. In every
// case reading and saving both fail with the system's error text, and nothing new appears.
TEST_F(FilesTest, ALinkThatCannotBeFollowedIsNeitherReadNorReplaced) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool exists;
        int error;
    };
    const Case cases[] = {
        {"a loop of two links",
         [this](const std::string& p) {
             fs::create_symlink("loop-b", p);
             fs::create_symlink(p, dir + "/loop-b");
         },
         true, ELOOP},
        {"a link to itself", [](const std::string& p) { fs::create_symlink(p, p); }, true, ELOOP},
        {"a link into a missing folder", [this](const std::string& p) { fs::create_symlink(dir + "/missing/f", p); },
         false, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Paths are named after the case index, so the cases don't collide in the shared folder.
        const std::string path = dir + "/" + std::to_string(&c - cases);
        c.make(path);
        const auto before = Names(dir);
        auto item = New<FolderItem>(path);
        EXPECT_EQ(item->Exists(), c.exists);
        EXPECT_FALSE(item->OpenAsTextFile());
        EXPECT_FALSE(item->CreateTextFile());
        EXPECT_EQ(item->LastErrorText(), std::strerror(c.error));
        EXPECT_EQ(Names(dir), before);
        // Every entry that was there, the case's own links included, is still a link and was not
        // replaced by a file.
        for (const auto& name : before) EXPECT_TRUE(fs::is_symlink(dir + "/" + name)) << name;
    }
}

// The file is given to uid and gid 65534 with mode 0640. After the save, the file at path must
// have the same owner, group and mode.
TEST_F(FilesTest, ASaveKeepsTheOwnerAndGroupOfTheFileItReplaces) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    const std::string path = dir + "/settings";
    WriteFile(path, "old\n");
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    auto out = New<FolderItem>(path)->CreateTextFile();
    out->WriteLine("new");
    ASSERT_TRUE(out->Close());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(ReadFile(path), "new\n");
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FilesTest, WhereNoTemporaryFileCanBeMadeAWritableFileIsWrittenInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "the folders are set up for another user";
    namespace fs = std::filesystem;
    // As the user nobody: ro/ is root's and cannot take a temporary file,
    // rw/ is nobody's.
    const uid_t nobody = 65534;
    // The test folder is opened to 0755 so that nobody can reach ro/ and rw/ inside it.
    chmod(dir.c_str(), 0755);
    fs::create_directories(dir + "/ro");
    fs::create_directories(dir + "/rw");
    ASSERT_EQ(chown((dir + "/rw").c_str(), nobody, nobody), 0);
    // The old text is longer than "new\n", so a save in place must also cut off the old tail for
    // the file to read as "new\n".
    WriteFile(dir + "/ro/writable", "old line that is longer\n");
    ASSERT_EQ(chown((dir + "/ro/writable").c_str(), nobody, nobody), 0);
    WriteFile(dir + "/ro/readonly", "old\n");
    fs::create_symlink("../ro/writable", dir + "/rw/link");
    struct Case {
        const char* name;
        std::string path, target;
        bool saved;
        int error;  // of a save that cannot be made
    };
    const Case cases[] = {
        {"a link to a writable file", dir + "/rw/link", dir + "/ro/writable", true, 0},
        {"the writable file itself", dir + "/ro/writable", dir + "/ro/writable", true, 0},
        {"a file nobody may write", dir + "/ro/readonly", dir + "/ro/readonly", false, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = ReadFile(c.target);
        // 0: saved; 1: nothing to save with; 2: the save failed; 3: the file
        // changed before the save was complete; 4: the wrong reason.
        const int result = InChild([&] {
            if (setgid(nobody) != 0 || setuid(nobody) != 0) return 9;
            auto item = New<FolderItem>(c.path);
            {
                // A writer dropped without Close must leave the target as it was, and must not
                // stop the next CreateTextFile.
                auto abandoned = item->CreateTextFile();
                // With no writer, the error must be the one the case expects: 1 for a matching
                // failure, 4 for no expected error or another error text.
                if (!abandoned) return c.error && item->LastErrorText() == std::strerror(c.error) ? 1 : 4;
                abandoned->WriteLine("abandoned");
            }
            auto out = item->CreateTextFile();
            out->WriteLine("new");
            // Even in place, the target must not change before Close.
            if (ReadFile(c.target) != before) return 3;
            return out->Close() ? 0 : 2;
        });
        EXPECT_EQ(result, c.saved ? 0 : 1);
        EXPECT_EQ(ReadFile(c.target), c.saved ? "new\n" : before);
        // No temporary file was left in ro/, whatever the case.
        EXPECT_EQ(Names(dir + "/ro"), (std::set<std::string>{"readonly", "writable"}));
    }
    EXPECT_TRUE(fs::is_symlink(dir + "/rw/link"));
}

// Two instances that may only rewrite the file in place save over and over
// while a third reads it as the program does: each save is whole or not
// there, for the reader while the saves go on and in the file they leave.
TEST_F(FilesTest, SavesInPlaceByTwoInstancesNeverTearTheFile) {
    namespace fs = std::filesystem;
    // As root, the saves are made as nobody in a folder of root's; any
    // other user makes its own folder read-only.
    const bool root = geteuid() == 0;
    // texts differ in length and lines, so a file made of parts of both, or a cut one, matches
    // neither.
    const uid_t nobody = 65534;
    const std::string folder = dir + "/ro", path = folder + "/settings";
    const std::string texts[] = {"719\n1000\nSlight\nRect\n", "-2147483648\n-2147483648\nLargest\nCircle\n"};
    chmod(dir.c_str(), 0755);
    fs::create_directory(folder);
    WriteFile(path, texts[0]);
    // As root the file goes to nobody in root's folder. Any other user takes write permission from
    // the folder. Either way no temporary file can be made there, so saves go in place.
    if (root) ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
    else ASSERT_EQ(chmod(folder.c_str(), 0555), 0);

    const int kRuns = 400, kSaves = 3;
    int counts[2] = {0, 0};  // torn reads, runs that left a torn file
    // The child's counts live in its own memory, so they come back to the parent through this
    // pipe.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int status = InChild([&] {
        if (root && (setgid(nobody) != 0 || setuid(nobody) != 0)) return 9;
        const auto item = New<FolderItem>(path);
        // The file's whole text as the reader sees it: lines joined by LF.
        const auto read = [&] {
            auto in = item->OpenAsTextFile();
            std::string text;
            while (in && !in->EOF_()) text += in->ReadLine() + "\n";
            return text;
        };
        const auto whole = [&](const std::string& text) { return text == texts[0] || text == texts[1]; };
        int result[2] = {0, 0};
        for (int run = 0; run < kRuns; ++run) {
            std::atomic<bool> saving = true, failed = false;
            std::thread reader([&] {
                while (saving) result[0] += whole(read()) ? 0 : 1;
            });
            // The two saves of each round are put in place at the same moment.
            std::barrier round(2);
            std::vector<std::thread> writers;
            for (const std::string& text : texts)
                writers.emplace_back([&, text] {
                    for (int i = 0; i < kSaves; ++i) {
                        auto out = item->CreateTextFile();
                        if (out) out->Write(text);
                        round.arrive_and_wait();
                        // A missing writer or a failed Close ends the child with code 2 after the
                        // run.
                        if (!out || !out->Close()) failed = true;
                    }
                });
            for (auto& w : writers) w.join();
            saving = false;
            reader.join();
            if (failed) return 2;
            // After each run the file must hold one text whole.
            result[1] += whole(read()) ? 0 : 1;
        }
        // A short write to the pipe gives exit code 3 instead of counts.
        return write(pipeFds[1], result, sizeof result) == sizeof result ? 0 : 3;
    });
    // The parent closes its copy of the write end and reads the counts that the child wrote before
    // it exited.
    close(pipeFds[1]);
    EXPECT_EQ(read(pipeFds[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts));
    close(pipeFds[0]);
    // The folder mode is restored before any ASSERT can return early, so TearDown can still remove
    // the tree.
    if (!root) chmod(folder.c_str(), 0755);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(counts[0], 0) << "torn reads while saving";
    EXPECT_EQ(counts[1], 0) << "torn files left, of " << kRuns << " runs";
    // The saves were made in place: nothing new appeared in the folder.
    EXPECT_EQ(Names(folder), (std::set<std::string>{"settings"}));
}
