#include "rbframework/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace rb {

namespace fs = std::filesystem;

Ref<FolderItem> FolderItem::Child(const std::string& name) const {
    return New<FolderItem>((fs::path(path_) / name).string());
}

bool FolderItem::Exists() const {
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0;
}

bool FolderItem::Directory() const {
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderItem::Delete() const {
    return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
}

namespace {

// The file a path names once every symbolic link on the way is followed; the
// path itself when it is no link. A link whose target is missing names that
// target, so that writing creates it and the link stays.
std::string followLinks(const std::string& path) {
    fs::path p(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::error_code ec;
        fs::path target = fs::read_symlink(p, ec);
        if (ec) break;
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return p.lexically_normal().string();
}

// The prefix of the temporary files of the file at finalPath.
std::string tempPrefix(const fs::path& finalPath) { return "." + finalPath.filename().string() + "."; }

// Temporary files of the file at finalPath that an interrupted save left
// behind: regular files named after it with mkstemp's six-character tail.
void removeStaleTempFiles(const fs::path& finalPath) {
    const std::string prefix = tempPrefix(finalPath);
    std::error_code ec;
    const fs::path folder = finalPath.has_parent_path() ? finalPath.parent_path() : fs::path(".");
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
        std::error_code sec;
        if (it->symlink_status(sec).type() == fs::file_type::regular) ::unlink(it->path().c_str());
    }
}

// 0666 less the process's umask (read by setting it and putting it back).
mode_t newFileMode() {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

Ref<TextInputStream> FolderItem::OpenAsTextFile() const {
    // Only a regular file is read: a pipe would block, a device never end.
    // The check before opening spares devices an open; the one after it
    // covers a file swapped in between.
    struct stat st;
    if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        return {};
    }
    return New<TextInputStream>(f);
}

Ref<TextOutputStream> FolderItem::CreateTextFile() const {
    // A link stays a link: its target is what gets replaced.
    fs::path final(followLinks(path_));
    std::string tmpl = (final.parent_path() / (tempPrefix(final) + "XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return {};
    // The new file keeps the permissions of the one it replaces; a first one
    // gets what the user's umask allows, as any file created would.
    struct stat st;
    ::fchmod(fd, ::stat(final.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? (st.st_mode & 07777) : newFileMode());
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return {};
    }
    return New<TextOutputStream>(final.string(), tmpl, f);
}

Ref<FolderItem> PreferencesFolder() {
    std::string dir;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') {
        dir = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return {};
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
            // No line of a text file read here is this long: the text ends.
            Close();
            break;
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

TextOutputStream::TextOutputStream(std::string finalPath, std::string tempPath, std::FILE* f)
    : finalPath_(std::move(finalPath)), tempPath_(std::move(tempPath)), f_(f) {}

TextOutputStream::~TextOutputStream() {
    if (f_) {
        std::fclose(f_);
        ::unlink(tempPath_.c_str());
    }
}

void TextOutputStream::Write(const std::string& text) {
    if (!f_) return;
    if (std::fwrite(text.data(), 1, text.size(), f_) != text.size()) failed_ = true;
}

void TextOutputStream::WriteLine(const std::string& text) { Write(text + "\n"); }

bool TextOutputStream::Close() {
    if (!f_) return false;
    bool ok = !failed_ && std::fflush(f_) == 0 && ::fsync(::fileno(f_)) == 0;
    ok = (std::fclose(f_) == 0) && ok;
    f_ = nullptr;
    if (!ok || ::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        ::unlink(tempPath_.c_str());
        return false;
    }
    removeStaleTempFiles(finalPath_);
    // Make the rename itself durable.
    std::string folder = fs::path(finalPath_).parent_path().string();
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace rb
