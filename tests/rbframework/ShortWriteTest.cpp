// A write that takes nothing and gives no error (pwrite returning 0): this
// program's own pwrite stands in for the system's and, while told to,
// writes nothing.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Xvfb.h"
#include "rbframework/Files.h"

namespace {
std::atomic<bool> writesTakeNothing{false};
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    if (writesTakeNothing) return 0;
    return syscall(SYS_pwrite64, fd, buf, count, offset);
}

TEST(ShortWrite, ASaveThatWritesNothingSaysSoAndKeepsTheOldFile) {
    using namespace testsupport;
    const std::string dir = MakeTempDir();
    const auto item = rb::New<rb::FolderItem>(dir + "/settings");
    WriteFile(item->Path(), "old\n");
    auto out = item->CreateTextFile();
    ASSERT_TRUE(out);
    out->WriteLine("new");
    // Whatever errno holds from before, it is not why this save fails.
    errno = EEXIST;
    writesTakeNothing = true;
    const bool saved = out->Close();
    writesTakeNothing = false;
    EXPECT_FALSE(saved);
    EXPECT_EQ(out->LastErrorText(), "short write (0 of 4 bytes written)");
    EXPECT_EQ(ReadFile(item->Path()), "old\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
    RemoveTree(dir);
}
