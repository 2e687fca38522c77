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
    // True for anything there, a link that loops included.
    bool Exists() const;
    bool Directory() const;
    // Removes the file; false when it could not be removed (a missing file
    // counts as removed).
    bool Delete() const;
    // Nil when the file cannot be opened or is not a regular file (a pipe,
    // a device, a socket, a folder or a link that loops). The reader holds
    // a shared lock on the file until it is closed, which a save in place
    // waits for (and it waits for one under way).
    Ref<TextInputStream> OpenAsTextFile() const;
    // A new text file that replaces any file of this name once it is
    // complete: the old file stays until Close has written the new one.
    // A symbolic link stays a link (its target is replaced; a relative link
    // is followed from the folder that really holds it, as the system does),
    // and the new file keeps the old one's permissions, and its owner and
    // group where the process may give them. Where no temporary file can be
    // made beside the target (a folder the user may not write), an existing
    // file that the user may write is rewritten in place by Close instead,
    // under an exclusive lock on it.
    // Nil when the file cannot be created.
    Ref<TextOutputStream> CreateTextFile() const;
    // The system's reason why the last Exists, OpenAsTextFile or
    // CreateTextFile that failed did so; "" when none has.
    std::string LastErrorText() const { return lastError_; }

private:
    std::string path_;
    mutable std::string lastError_;
};

// $XDG_CONFIG_HOME, else ~/.config; created when missing. A relative value of
// either is ignored, as the XDG base-directory rules say. Nil when there is
// no such folder and it cannot be made.
Ref<FolderItem> PreferencesFolder();

class TextInputStream : public Object {
public:
    explicit TextInputStream(std::FILE* f) : f_(f) {}
    ~TextInputStream() override;
    // One line without its terminator (LF, CRLF or CR); "" past the end.
    // A line longer than kMaxLineBytes is cut there, before any UTF-8
    // character that the limit would split; the rest of it is skipped.
    std::string ReadLine();
    static constexpr std::size_t kMaxLineBytes = 4096;
    bool EOF_() const;
    void Close();

private:
    std::FILE* f_;
};

// Writes go to memory; Close puts them in place.
class TextOutputStream : public Object {
public:
    // Replaces finalPath by the temporary file tempPath, open as fd; with an
    // empty tempPath, fd is finalPath itself, rewritten in place.
    TextOutputStream(std::string finalPath, std::string tempPath, int fd);
    ~TextOutputStream() override;  // an unclosed stream is discarded
    // Writes the text and an LF.
    void WriteLine(const std::string& text);
    void Write(const std::string& text);
    // Writes, syncs and puts the file in place, then removes temporary files
    // that earlier, interrupted saves of it left behind; false when any step
    // failed (the previous file is then untouched, unless it was being
    // rewritten in place).
    bool Close();
    // The system's reason why Close failed; "" when it has not.
    std::string LastErrorText() const { return lastError_; }

private:
    std::string finalPath_, tempPath_;
    int fd_;
    std::string text_;
    std::string lastError_;
};

}  // namespace rb
