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

Ref<TextInputStream> FolderItem::OpenAsTextFile() const {
    std::FILE* f = std::fopen(path_.c_str(), "rb");
    if (!f) return {};
    return New<TextInputStream>(f);
}

Ref<TextOutputStream> FolderItem::CreateTextFile() const {
    fs::path final(path_);
    std::string tmpl = (final.parent_path() / ("." + final.filename().string() + ".XXXXXX")).string();
    int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return {};
    ::fchmod(fd, 0644);
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlink(tmpl.c_str());
        return {};
    }
    return New<TextOutputStream>(path_, tmpl, f);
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
