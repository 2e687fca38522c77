// Files: folder items, the preferences folder, text streams.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "rbframework/Object.h"

namespace rb {

class TextInputStream;
class TextOutputStream;

class FolderItem : public Object {
public:
    explicit FolderItem(std::string path) : path_(std::move(path)) {}
    const std::string& Path() const { return path_; }
    Ref<FolderItem> Child(const std::string& name) const;
    bool Exists() const;
    bool Directory() const;
    // Removes the file; false when it could not be removed (a missing file
    // counts as removed).
    bool Delete() const;
    // Nil when the file cannot be opened or is not a regular file (a pipe,
    // a device, a socket or a folder).
    Ref<TextInputStream> OpenAsTextFile() const;
    // A new text file that replaces any file of this name once it is
    // complete: the old file stays until Close has written the new one.
    // A symbolic link stays a link (its target is replaced), and the new
    // file keeps the old one's permissions. Nil when the file cannot be
    // created.
    Ref<TextOutputStream> CreateTextFile() const;

private:
    std::string path_;
};

// $XDG_CONFIG_HOME, else ~/.config; created when missing. Nil when there is
// no such folder and it cannot be made.
Ref<FolderItem> PreferencesFolder();

class TextInputStream : public Object {
public:
    explicit TextInputStream(std::FILE* f) : f_(f) {}
    ~TextInputStream() override;
    // One line without its terminator (LF, CRLF or CR); "" past the end.
    // A line longer than kMaxLineBytes is cut there and ends the text.
    std::string ReadLine();
    static constexpr std::size_t kMaxLineBytes = 4096;
    bool EOF_() const;
    void Close();

private:
    std::FILE* f_;
};

class TextOutputStream : public Object {
public:
    TextOutputStream(std::string finalPath, std::string tempPath, std::FILE* f);
    ~TextOutputStream() override;  // an unclosed stream is discarded
    // Writes the text and an LF.
    void WriteLine(const std::string& text);
    void Write(const std::string& text);
    // Flushes, syncs and puts the file in place, then removes temporary
    // files that earlier, interrupted saves of it left behind; false when
    // any step failed (the previous file is then untouched).
    bool Close();

private:
    std::string finalPath_, tempPath_;
    std::FILE* f_;
    bool failed_ = false;
};

}  // namespace rb
