#include "rbframework/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "rbframework/Strings.h"

namespace rb {

namespace fs = std::filesystem;

Ref<FolderItem> FolderItem::Child(const std::string& name) const {
    return New<FolderItem>((fs::path(path_) / name).string());
}

bool FolderItem::Exists() const {
    struct stat st;
    if (::stat(path_.c_str(), &st) == 0) return true;
    // A link that loops is there, though nothing can be read through it.
    const int error = errno;
    lastError_ = std::strerror(error);
    return error == ELOOP;
}

bool FolderItem::Directory() const {
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderItem::Delete() const {
    return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
}

namespace {

// The file that path names, as the system finds it: each symbolic link on
// the way is followed from the folder that really holds it (a relative link
// in a folder reached through another link points from that link's target).
// A link whose target is missing names that target, so that writing creates
// it and the link stays. An errno value when the file cannot be reached: a
// missing folder, a loop.
struct Resolved {
    std::string path;
    int error = 0;
};

Resolved resolveLinks(const std::string& path) {
    fs::path p(path);
    // The system gives up after 40 links; so do we.
    for (int hops = 0; hops <= 40; ++hops) {
        const fs::path name = p.filename();
        if (name.empty() || name == "." || name == "..") {
            // No file name of its own: a folder, which the system resolves whole.
            char* real = ::realpath(p.c_str(), nullptr);
            if (!real) return {"", errno};
            Resolved r{real};
            std::free(real);
            return r;
        }
        char* realFolder = ::realpath(p.has_parent_path() ? p.parent_path().c_str() : ".", nullptr);
        if (!realFolder) return {"", errno};
        const fs::path folder(realFolder);
        std::free(realFolder);
        const fs::path file = folder / name;
        struct stat st;
        if (::lstat(file.c_str(), &st) != 0) return errno == ENOENT ? Resolved{file.string()} : Resolved{"", errno};
        if (!S_ISLNK(st.st_mode)) return {file.string()};
        std::error_code ec;
        const fs::path target = fs::read_symlink(file, ec);
        if (ec) return {"", ec.value()};
        if (target.empty()) return {"", ENOENT};
        p = target.is_absolute() ? target : folder / target;
    }
    return {"", ELOOP};
}

// Temporary files are named after the file they will replace, with a marker
// that nothing else uses and six random letters or digits:
// ".vizorb2.plist.vzsave-Ab3dE9".
const std::size_t kRandomTail = 6;
std::string tempPrefix(const fs::path& finalPath) { return "." + finalPath.filename().string() + ".vzsave-"; }

bool isTempName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kRandomTail || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// A temporary file older than this is no save in progress: a save writes a
// few lines and renames them at once.
const std::time_t kStaleSeconds = 10 * 60;

// Creates a new temporary file beside finalPath with the given mode (the
// umask applies, as to any file created). Its open descriptor holds a lock
// on it for as long as the save is under way. -1 (errno set) when none can
// be made.
int createTempFile(const fs::path& finalPath, mode_t mode, std::string& tempPath) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const fs::path folder = finalPath.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kRandomTail];
        if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
            // No entropy yet this early in the boot: the clock and the pid
            // still make a name that O_EXCL checks.
            const unsigned long long seed = static_cast<unsigned long long>(std::clock()) * 2654435761u ^
                                            static_cast<unsigned long long>(::getpid()) << 20 ^
                                            static_cast<unsigned long long>(std::time(nullptr)) ^ attempt;
            for (std::size_t i = 0; i < kRandomTail; ++i) random[i] = static_cast<unsigned char>(seed >> (i * 7));
        }
        std::string name = tempPrefix(finalPath);
        for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
        tempPath = (folder / name).string();
        const int fd = ::open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            ::flock(fd, LOCK_EX | LOCK_NB);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Removes the temporary files of the file at finalPath that interrupted
// saves left behind: only files with our own name, old enough that no save
// can still be writing them, and not locked by a save under way (of another
// running instance, say).
void removeStaleTempFiles(const fs::path& finalPath) {
    const std::string prefix = tempPrefix(finalPath);
    const std::time_t now = std::time(nullptr);
    std::error_code ec;
    for (fs::directory_iterator it(finalPath.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string path = it->path().string();
        if (!isTempName(it->path().filename().string(), prefix)) continue;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < kStaleSeconds) continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened;
        if (::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

// Writes the whole text at offset; "" when it is written, else the reason
// why not.
std::string writeAll(int fd, const std::string& text, off_t offset) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::strerror(errno);
        // Nothing written and no error given: errno still holds some older
        // reason, which is not this one.
        if (n == 0)
            return "short write (" + std::to_string(done) + " of " + std::to_string(text.size()) + " bytes written)";
        done += static_cast<std::size_t>(n);
    }
    return "";
}

// Waits for a lock on the open file (LOCK_SH or LOCK_EX), which its
// descriptor holds until it is closed. A file system that keeps no locks
// leaves the file unlocked, as it leaves every other program's.
void lockFile(int fd, int operation) {
    while (::flock(fd, operation) != 0 && errno == EINTR) {
    }
}

void syncFolder(const fs::path& folder) {
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace

Ref<TextInputStream> FolderItem::OpenAsTextFile() const {
    // Only a regular file is read: a pipe would block, a device never end.
    // The check before opening spares devices an open; the one after it
    // covers a file swapped in between.
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0) {
        lastError_ = std::strerror(errno);
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        lastError_ = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        return {};
    }
    int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        lastError_ = std::strerror(errno);
        return {};
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        lastError_ = "not a regular file";
        ::close(fd);
        return {};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A save in place holds the file exclusively while it writes it: the
    // reader waits for it rather than read half of it.
    lockFile(fd, LOCK_SH);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        lastError_ = std::strerror(errno);
        ::close(fd);
        return {};
    }
    return New<TextInputStream>(f);
}

Ref<TextOutputStream> FolderItem::CreateTextFile() const {
    // A link stays a link: its target is what gets replaced.
    const Resolved resolved = resolveLinks(path_);
    if (resolved.error) {
        lastError_ = std::strerror(resolved.error);
        return {};
    }
    const fs::path final(resolved.path);
    struct stat old;
    const bool replacing = ::stat(final.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // A new file gets what the umask allows, as any file created would; one
    // that replaces another is never readable by more than the old one was.
    std::string tempPath;
    const int fd = createTempFile(final, replacing ? (old.st_mode & 0777) : 0666, tempPath);
    if (fd >= 0) {
        if (replacing) {
            // The old file's owner and group, where we may give them (root
            // saving a user's file); then its exact permissions, which a
            // change of owner may have cleared.
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
            ::fchmod(fd, old.st_mode & 07777);
        }
        return New<TextOutputStream>(final.string(), tempPath, fd);
    }
    const int tempError = errno;
    if (replacing) {
        // No temporary file can be made beside it (a folder we may not
        // write): a file we may write is rewritten in place.
        const int inPlace = ::open(final.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat st;
        if (inPlace >= 0 && ::fstat(inPlace, &st) == 0 && S_ISREG(st.st_mode))
            return New<TextOutputStream>(final.string(), std::string(), inPlace);
        if (inPlace >= 0) ::close(inPlace);
    }
    lastError_ = std::strerror(tempError);
    return {};
}

Ref<FolderItem> PreferencesFolder() {
    // Only absolute paths count; a relative one would depend on the folder
    // the program was started in.
    std::string dir;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') {
        dir = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || *home != '/') return {};
        dir = std::string(home) + "/.config";
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) return {};
    return New<FolderItem>(dir);
}

TextInputStream::~TextInputStream() { Close(); }

std::string TextInputStream::ReadLine() {
    std::string line;
    if (!f_) return line;
    int c;
    while ((c = std::fgetc(f_)) != EOF) {
        if (c == '\n') break;
        if (c == '\r') {
            int next = std::fgetc(f_);
            if (next != '\n' && next != EOF) std::ungetc(next, f_);
            break;
        }
        if (line.size() == kMaxLineBytes) {
            // Too long: the line is cut, and the rest of it skipped up to its
            // end, so that the lines after it read as they are.
            line.push_back(static_cast<char>(c));
            line = LeftUTF8Bytes(line, kMaxLineBytes);
            if (std::fscanf(f_, "%*[^\r\n]") == EOF) break;
            continue;
        }
        line.push_back(static_cast<char>(c));
    }
    return line;
}

bool TextInputStream::EOF_() const {
    if (!f_) return true;
    int c = std::fgetc(f_);
    if (c == EOF) return true;
    std::ungetc(c, f_);
    return false;
}

void TextInputStream::Close() {
    if (f_) std::fclose(f_);
    f_ = nullptr;
}

TextOutputStream::TextOutputStream(std::string finalPath, std::string tempPath, int fd)
    : finalPath_(std::move(finalPath)), tempPath_(std::move(tempPath)), fd_(fd) {}

TextOutputStream::~TextOutputStream() {
    if (fd_ < 0) return;
    // Discarded: a temporary file goes; a file opened in place has not been
    // touched yet.
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    ::close(fd_);
}

void TextOutputStream::Write(const std::string& text) { text_ += text; }

void TextOutputStream::WriteLine(const std::string& text) { Write(text + "\n"); }

bool TextOutputStream::Close() {
    if (fd_ < 0) return false;
    const int fd = fd_;
    fd_ = -1;
    const bool inPlace = tempPath_.empty();
    // In place, the new text goes over the old and the file is cut to its
    // length, all under an exclusive lock on it, so that another instance
    // saving in place and a reader wait until the file is whole again. A
    // temporary file is renamed over the old file while our lock on it still
    // says that the save is under way.
    if (inPlace) lockFile(fd, LOCK_EX);
    std::string why = writeAll(fd, text_, 0);
    if (why.empty() && ((inPlace && ::ftruncate(fd, static_cast<off_t>(text_.size())) != 0) || ::fsync(fd) != 0 ||
                        (!inPlace && ::rename(tempPath_.c_str(), finalPath_.c_str()) != 0)))
        why = std::strerror(errno);
    const bool ok = why.empty();
    if (!ok) lastError_ = why;
    // The text is on the disk by now: what close says changes nothing. An
    // in-place save's lock goes with it.
    ::close(fd);
    if (inPlace) return ok;
    if (!ok) {
        ::unlink(tempPath_.c_str());
        return false;
    }
    const fs::path final(finalPath_);
    removeStaleTempFiles(final);
    // Make the rename itself durable.
    syncFolder(final.parent_path());
    return true;
}

}  // namespace rb
