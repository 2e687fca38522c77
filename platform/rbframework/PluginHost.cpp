#include "rbframework/PluginHost.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "displayservices/Offscreen.h"
#include "displayservices/PixelRows.h"
#include "rbframework/Runtime.h"
#include "rbframework_private/PictureImpl.h"

namespace rb {

namespace {

using HostEntry = void (*)();
using HostPicture = void*;

// What a plug-in hands to "PluginRegisterMethod": one global function and its
// declaration. Every field is pointer-sized.
struct PluginMethodRecord {
    HostEntry function;
    HostEntry setter;
    const char* declaration;
    std::uintptr_t flags;
};

// The program's plug-ins, each <name>.so in the plug-in folder.
const char* const kPlugins[] = {"Screenshot"};

struct Registered {
    HostEntry function;
    int arity;  // number of integer parameters; -1 when the declaration is not integers to picture
};

std::mutex& HostLock() {
    static std::mutex m;
    return m;
}

std::map<std::string, Registered>& Registry() {
    static std::map<std::string, Registered> r;
    return r;
}

void ReportOnce(const std::string& message) {
    static std::mutex lock;
    static std::set<std::string> reported;
    std::lock_guard<std::mutex> g(lock);
    if (reported.insert(message).second) std::fprintf(stderr, "vizorb: %s\n", message.c_str());
}

std::string Trimmed(const std::string& s) {
    std::size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool EndsWithWords(const std::string& s, const char* words) {
    const std::size_t n = std::strlen(words);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != words[i]) return false;
    return true;
}

// The number of integer parameters of a declaration "Name(a as integer, ...)
// as picture" or "Name as picture"; -1 for any other form.
int IntegerArity(const std::string& declaration) {
    if (!EndsWithWords(declaration, " as picture")) return -1;
    const std::size_t open = declaration.find('(');
    if (open == std::string::npos) return 0;
    const std::size_t close = declaration.find(')', open);
    if (close == std::string::npos) return -1;
    const std::string params = declaration.substr(open + 1, close - open - 1);
    if (Trimmed(params).empty()) return 0;
    int count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t comma = params.find(',', start);
        const std::string one = Trimmed(params.substr(start, comma == std::string::npos ? std::string::npos
                                                                                         : comma - start));
        if (!EndsWithWords(one, " as integer")) return -1;
        ++count;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return count;
}

// Host entries, found by plug-ins through HostLookup.

std::int32_t RegisterPluginVersion(std::int32_t) { return 0; }

std::int32_t PluginRegisterMethod(const PluginMethodRecord* record) {
    if (!record || !record->function || !record->declaration) return 0;
    std::lock_guard<std::mutex> g(HostLock());
    const std::string declaration = record->declaration;
    // The first registration of a text is the one that stays.
    Registry().emplace(declaration, Registered{record->function, IntegerArity(declaration)});
    return 1;
}

std::int32_t EnterMovies() { return 0; }

void DisposeOffscreenOf(void* offscreen) { ds::DisposeOffscreen(static_cast<ds::Offscreen*>(offscreen)); }

// Turns the adopted offscreen pixels of image (bytes 0, R, G, B) into opaque
// 0xAARRGGBB values where they are.
void ConvertOffscreenPixels(QImage& image) {
    const std::int32_t width = image.width(), height = image.height();
    std::uint8_t* base = image.bits();  // the picture's alone: no copy
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* row = base + static_cast<std::size_t>(y) * image.bytesPerLine();
        if constexpr (std::endian::native == std::endian::little) {
            // The bytes 0, R, G, B read as B << 24 | G << 16 | R << 8.
            ds::ConvertRow(row, row, width, [](auto v) {
                return 0xFF000000u | v >> 24 | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u);
            });
        } else {
            for (std::int32_t x = 0; x < width; ++x) {
                std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
                const std::uint32_t argb =
                    0xFF000000u | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
                std::memcpy(p, &argb, 4);
            }
        }
    }
}

// Turns an offscreen into a new picture (opaque, 0xAARRGGBB) that the caller
// of the plug-in function owns. The picture adopts the offscreen's pixels as
// they are and frees the offscreen when it goes: no second image is
// allocated and filled. They are converted where they are on their first
// use, so a picture that is never drawn or read is never converted.
HostPicture BuildPictureFromOffscreen(ds::Offscreen* offscreen, std::uint8_t) {
    if (!offscreen) return nullptr;
    std::unique_ptr<ds::Offscreen, void (*)(ds::Offscreen*)> owned(offscreen, &ds::DisposeOffscreen);
    const ds::PixMap& pm = offscreen->pixMap;
    const std::int32_t width = ds::RectWidth(pm.bounds), height = ds::RectHeight(pm.bounds);
    if (pm.pixelSize != 32 || !pm.baseAddr || width <= 0 || height <= 0 || pm.rowBytes % 4 != 0) return nullptr;
    QImage image(pm.baseAddr, width, height, pm.rowBytes, QImage::Format_ARGB32_Premultiplied, &DisposeOffscreenOf,
                 offscreen);
    if (image.isNull()) return nullptr;
    owned.release();  // freed with the image from now on
    try {
        Ref<Picture> picture = PictureFromImage(std::move(image), 32);
        picture->impl().pendingConversion = &ConvertOffscreenPixels;
        return new Ref<Picture>(std::move(picture));
    } catch (const std::exception&) {
        return nullptr;
    }
}

template <class Function>
HostEntry EntryOf(Function f) {
    return reinterpret_cast<HostEntry>(f);
}

HostEntry HostLookup(const char* name) {
    if (!name) return nullptr;
    if (std::strcmp(name, "RegisterPluginVersion") == 0) return EntryOf(&RegisterPluginVersion);
    if (std::strcmp(name, "PluginRegisterMethod") == 0) return EntryOf(&PluginRegisterMethod);
    if (std::strcmp(name, "REALenterMovies") == 0) return EntryOf(&EnterMovies);
    if (std::strcmp(name, "REALBuildPictureFromGWorld") == 0) return EntryOf(&BuildPictureFromOffscreen);
    return nullptr;
}

}  // namespace

namespace {

// Set once a plug-in could not be loaded: the functions it would have
// registered are then missing for a reason already reported.
std::atomic<bool> g_pluginMissing{false};

void ReportNotLoaded(const std::string& path, const std::string& why) {
    g_pluginMissing = true;
    ReportOnce("plug-in \"" + path + "\" not loaded: " + why);
}

// Reads exactly size bytes at offset; false on a short read or an error.
bool ReadAt(int fd, void* to, std::size_t size, off_t offset) {
    auto* p = static_cast<char*>(to);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// Whether [offset, offset + size) lies inside a file of fileSize bytes.
bool Inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
    return offset <= fileSize && size <= fileSize - offset;
}

// The processor that this program's code is built for, from the ELF header
// of the library holding this function; EM_NONE when it cannot be read.
std::uint16_t OwnMachine() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnMachine), &info) || !info.dli_fbase) return EM_NONE;
    const auto* header = static_cast<const ElfW(Ehdr)*>(info.dli_fbase);
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) return EM_NONE;
    return header->e_machine;
}

std::string MachineName(std::uint16_t machine) {
    switch (machine) {
        case EM_386: return "x86";
        case EM_X86_64: return "x86-64";
        case EM_ARM: return "32-bit ARM";
        case EM_AARCH64: return "arm64";
        case EM_RISCV: return "RISC-V";
        case EM_PPC: return "PowerPC";
        case EM_PPC64: return "64-bit PowerPC";
        case EM_S390: return "s390";
        case EM_MIPS: return "MIPS";
        default: return "ELF machine " + std::to_string(machine);
    }
}

// The loadable segments of a plug-in file, as its program headers give them.
using Segments = std::vector<ElfW(Phdr)>;

// Checks that the file at path is a regular file holding a shared library of
// this process's kind whose program headers, and every part of the file
// that they map, lie inside the file: the loader maps those parts and
// would fault on pages past the end of a file cut short. Answers why not,
// or "" with the loadable segments.
std::string CheckPluginFile(const std::string& path, Segments& loadable) {
    // Without blocking: opening a FIFO for reading waits for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::strerror(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    const auto fileSize = static_cast<std::uint64_t>(st.st_size);

    ElfW(Ehdr) header{};
    if (!ReadAt(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return "not a shared library";
    // The loader refuses a library for another processor as a file it
    // cannot find; name the processor instead. The machine field lies at
    // the same place in both classes, in the file's own byte order.
    const unsigned char* m = reinterpret_cast<const unsigned char*>(&header) + offsetof(ElfW(Ehdr), e_machine);
    const std::uint16_t machine = header.e_ident[EI_DATA] == ELFDATA2MSB ? std::uint16_t(m[0] << 8 | m[1])
                                                                        : std::uint16_t(m[1] << 8 | m[0]);
    if (const std::uint16_t own = OwnMachine(); own != EM_NONE && machine != own)
        return "built for another processor (" + MachineName(machine) + ")";
    const unsigned char ownClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    const unsigned char ownData = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (header.e_ident[EI_CLASS] != ownClass || header.e_ident[EI_DATA] != ownData ||
        header.e_ident[EI_VERSION] != EV_CURRENT || header.e_type != ET_DYN)
        return "not a shared library for this system";
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || header.e_phnum == PN_XNUM)
        return "its program headers are damaged";
    const std::uint64_t tableSize = std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
    if (!Inside(header.e_phoff, tableSize, fileSize)) return "the file is cut short";
    std::vector<ElfW(Phdr)> headers(header.e_phnum);
    if (!ReadAt(fd, headers.data(), tableSize, static_cast<off_t>(header.e_phoff))) return "the file is cut short";
    loadable.clear();
    for (const ElfW(Phdr)& h : headers) {
        if (h.p_type == PT_NULL) continue;
        if (!Inside(h.p_offset, h.p_filesz, fileSize)) return "the file is cut short";
        if (h.p_type == PT_LOAD) loadable.push_back(h);
    }
    if (loadable.empty()) return "not a shared library";
    return "";
}

// Whether address, found in the library loaded at bias, is a function: a
// function symbol in one of the library's executable segments.
bool IsFunction(void* address, ElfW(Addr) bias, const Segments& loadable) {
    Dl_info info{};
    void* extra = nullptr;  // the symbol's entry in the library's symbol table
    if (!dladdr1(address, &info, &extra, RTLD_DL_SYMENT) || !extra || info.dli_saddr != address) return false;
    // The type is the low four bits of st_info, in both ELF classes.
    const unsigned type = static_cast<const ElfW(Sym)*>(extra)->st_info & 0xf;
    if (type != STT_FUNC && type != STT_GNU_IFUNC) return false;
    const auto at = reinterpret_cast<ElfW(Addr)>(address) - bias;
    for (const ElfW(Phdr)& s : loadable)
        if ((s.p_flags & PF_X) && at >= s.p_vaddr && at - s.p_vaddr < s.p_memsz) return true;
    return false;
}

}  // namespace

void LoadPluginFile(const std::string& absolutePath) {
    if (absolutePath.empty() || absolutePath.front() != '/') {
        ReportNotLoaded(absolutePath, "not an absolute path");
        return;
    }
    Segments loadable;
    if (const std::string why = CheckPluginFile(absolutePath, loadable); !why.empty()) {
        ReportNotLoaded(absolutePath, why);
        return;
    }
    // The library stays loaded for the life of the process: its functions
    // are bound for good.
    void* library = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        ReportNotLoaded(absolutePath, why ? why : "unknown error");
        return;
    }
    using Main = void (*)(HostEntry (*)(const char*));
    void* entry = dlsym(library, "REALPluginMain");
    if (!entry) {
        ReportNotLoaded(absolutePath, "it has no REALPluginMain");
        dlclose(library);
        return;
    }
    link_map* map = nullptr;
    if (dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || !map || !IsFunction(entry, map->l_addr, loadable)) {
        ReportNotLoaded(absolutePath, "its REALPluginMain is not a function");
        dlclose(library);
        return;
    }
    reinterpret_cast<Main>(entry)(&HostLookup);
}

void LoadPlugins() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string folder = PluginFolder();
        for (const char* name : kPlugins) LoadPluginFile(folder + "/" + name + ".so");
    });
}

PluginPictureFunction::PluginPictureFunction(const std::string& declaration) : declaration_(declaration) {
    std::lock_guard<std::mutex> g(HostLock());
    auto it = Registry().find(declaration);
    if (it == Registry().end()) {
        // A plug-in that could not be loaded has been reported already.
        if (!g_pluginMissing) ReportOnce("no plug-in function \"" + declaration + "\"");
        return;
    }
    if (it->second.arity < 0) {
        ReportOnce("plug-in function \"" + declaration + "\" does not take integers and answer a picture");
        return;
    }
    function_ = it->second.function;
    arity_ = it->second.arity;
}

bool PluginPictureFunction::IsBound() const { return function_ != nullptr; }

template <class... Ints>
Ref<Picture> PluginPictureFunction::Call(Ints... args) const {
    if (!function_) return {};
    if (static_cast<int>(sizeof...(Ints)) != arity_) {
        ReportOnce("plug-in function \"" + declaration_ + "\" called with " + std::to_string(sizeof...(Ints)) +
                   " integers");
        return {};
    }
    using Function = HostPicture (*)(Ints...);
    std::unique_ptr<Ref<Picture>> picture(
        static_cast<Ref<Picture>*>(reinterpret_cast<Function>(function_)(args...)));
    return picture ? std::move(*picture) : Ref<Picture>();
}

Ref<Picture> PluginPictureFunction::operator()() const { return Call(); }

Ref<Picture> PluginPictureFunction::operator()(std::int32_t a) const { return Call(a); }

Ref<Picture> PluginPictureFunction::operator()(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) const {
    return Call(a, b, c, d);
}

Ref<Picture> PluginPictureFunction::operator()(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                                               std::int32_t e, std::int32_t f) const {
    return Call(a, b, c, d, e, f);
}

}  // namespace rb
