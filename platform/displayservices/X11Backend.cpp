/*
 * Reads screen pixels from an X server over XCB, converting the root window's pixel format to
 * 0x00RRGGBB words or to bottom-up rows of blue, green, red and alpha bytes. Connect runs once,
 * lazily, and records the root size, the pixel format and whether RandR monitors and MIT-SHM can
 * be used; methods that touch the connection take lock_ first. Reads pass through ReadRoot, which
 * clips to the root window and retries once after a size change, and GetImage, which uses one
 * shared-memory segment for large areas. BeginAreaReads queues one GetImage per thread that later
 * ReadArea calls inside the area share. StartDisplayRead queues banded shared-memory reads that a
 * BandedRead collects later, keeping the segment busy meanwhile.
 */
#include "X11Backend.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <xcb/randr.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "displayservices/PixelRows.h"

namespace ds {

namespace {

// Areas of at least this many bytes are read through shared memory.
constexpr std::size_t kSharedMemoryThreshold = 256 * 1024;
// A started display read asks for bands of about this many bytes, all at
// once: the server fills the next band while the last one is converted.
constexpr std::size_t kBandBytes = 512 * 1024;

// XCB replies are malloc'ed, so Reply frees them with free.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// A Unix-domain socket means the server runs on this machine and can attach our System V segment;
// TCP connections never try MIT-SHM.
bool LocalConnection(xcb_connection_t* c) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    return getsockname(xcb_get_file_descriptor(c), reinterpret_cast<sockaddr*>(&addr), &len) == 0 &&
           addr.ss_family == AF_UNIX;
}

}  // namespace

// What the calling thread announced with BeginAreaReads, and the server's
// answer for it.
struct X11Backend::AreaFetch {
    // Set only after a successful connect, with a positive area and a readable format.
    bool active = false;
    std::int32_t x = 0, y = 0, w = 0, h = 0;  // the area announced
    bool usable = false;                      // reads inside the area are served from here
    // The part of the area inside the root window, asked for; empty when
    // the area lies off the screen.
    std::int32_t fx = 0, fy = 0, fw = 0, fh = 0;
    bool pending = false;  // the answer is still to be taken from the connection
    xcb_get_image_cookie_t cookie{};
    // Holds the reply once it is taken; its rows are Stride(fw) bytes apart.
    Reply<xcb_get_image_reply_t> image;
};

// A display read in bands through shared memory, asked for at once and
// collected band by band.
class X11Backend::BandedRead : public DisplayRead {
public:
    struct Band {
        // firstRow counts from the display's top; the band's pixels sit in the segment at firstRow
        // × stride.
        std::int32_t firstRow, rows;
        xcb_shm_get_image_cookie_t cookie;
    };

    BandedRead(X11Backend& backend, const DisplayInfo& display, std::size_t stride)
        : backend_(backend), display_(display), stride_(stride) {}

    ~BandedRead() override {
        // Replies of uncollected bands are discarded so none stays queued on the connection, and
        // the segment is freed for other reads.
        if (collected_ || bands.empty()) return;  // nothing asked for, or all of it taken
        std::lock_guard<std::mutex> g(backend_.lock_);
        for (const Band& b : bands) xcb_discard_reply(backend_.conn_, b.cookie.sequence);
        backend_.shmBusy_ = false;
    }

    bool Collect(std::uint8_t* out) override {
        bool ok = true;
        {
            // The scope ends before the fallback read, because ReadDisplay takes lock_ again and
            // std::mutex is not recursive.
            std::lock_guard<std::mutex> g(backend_.lock_);
            // Set first so that the destructor does not discard the replies a second time.
            collected_ = true;
            const std::size_t rowBytes = static_cast<std::size_t>(display_.width) * 4;
            for (const Band& b : bands) {
                if (!ok) {
                    // After one band fails, the rest are discarded unread, so no reply is left
                    // pending.
                    xcb_discard_reply(backend_.conn_, b.cookie.sequence);
                    continue;
                }
                Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(backend_.conn_, b.cookie, nullptr));
                if (!r || r->size < stride_ * static_cast<std::size_t>(b.rows)) {
                    ok = false;
                    continue;
                }
                // Rows go bottom-up, as an OpenGL read-back gives them.
                for (std::int32_t row = b.firstRow; row < b.firstRow + b.rows; ++row)
                    backend_.ReadBackRow(backend_.shmAddr_ + static_cast<std::size_t>(row) * stride_,
                                         out + static_cast<std::size_t>(display_.height - 1 - row) * rowBytes,
                                         display_.width);
            }
            // Freed before the fallback, which may need the segment for its own read.
            backend_.shmBusy_ = false;
        }
        // A read that failed (the screen has changed size, say) is made again
        // the plain way.
        return ok || backend_.ReadDisplay(display_, out);
    }

    std::vector<Band> bands;

private:
    X11Backend& backend_;
    DisplayInfo display_;
    std::size_t stride_;
    bool collected_ = false;
};

X11Backend& X11Backend::Instance() {
    // Never destroyed: the connection lasts as long as the process.
    static X11Backend* backend = new X11Backend(std::string());
    return *backend;
}

X11Backend::X11Backend(const std::string& display) : displayName_(display) {}

X11Backend::~X11Backend() {
    if (!conn_) return;
    ReleaseSharedMemory();
    xcb_disconnect(conn_);
}

bool X11Backend::Connect() {
    // One attempt only: a failed connection stays failed for the life of this object.
    if (tried_) return conn_ != nullptr;
    tried_ = true;
    int screenNumber = 0;
    // An empty name passes null, so XCB uses the DISPLAY environment variable; screenNumber is
    // taken from the display name.
    xcb_connection_t* c = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), &screenNumber);
    // xcb_connect returns a connection in an error state rather than null, and that connection
    // must still be disconnected.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // Steps to the screen the display name selected; a number beyond the screen list fails.
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return false;
    }
    conn_ = c;
    root_ = it.data->root;
    rootWidth_ = it.data->width_in_pixels;
    rootHeight_ = it.data->height_in_pixels;
    ReadFormat(setup, it.data);

    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(conn_, &xcb_randr_id);
    if (randr && randr->present) {
        Reply<xcb_randr_query_version_reply_t> v(
            xcb_randr_query_version_reply(conn_, xcb_randr_query_version(conn_, 1, 5), nullptr));
        // Monitors are used only with RandR 1.5 or later, the version that has GetMonitors.
        monitors_ = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5));
    }
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(conn_, &xcb_shm_id);
    if (shm && shm->present && LocalConnection(conn_)) {
        Reply<xcb_shm_query_version_reply_t> v(
            xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr));
        // Set only for a local server that has MIT-SHM; a failed version query marks shared memory
        // refused.
        shmRefused_ = !v;
    }
    return true;
}

void X11Backend::ReadFormat(const xcb_setup_t* setup, const xcb_screen_t* screen) {
    format_.msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        // If several formats match the root depth, the last one wins.
        if (f.data->depth == screen->root_depth) {
            format_.bitsPerPixel = f.data->bits_per_pixel;
            format_.scanlinePad = f.data->scanline_pad;
        }
    }
    bool trueColour = false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual) continue;
            // Only the root visual's class and masks count.
            trueColour = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR;
            format_.masks[0] = v.data->red_mask;
            format_.masks[1] = v.data->green_mask;
            format_.masks[2] = v.data->blue_mask;
        }
    }
    const int bpp = format_.bitsPerPixel;
    format_.readable = trueColour && (bpp == 16 || bpp == 24 || bpp == 32);
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t mask = format_.masks[i];
        const int bits = std::popcount(mask);
        // Only masks of 1 to 16 contiguous bits inside the pixel are read.
        if (bits == 0 || bits > 16 || (bpp < 32 && (mask >> bpp) != 0) ||
            std::popcount(mask >> std::countr_zero(mask)) != std::countr_one(mask >> std::countr_zero(mask))) {
            format_.readable = false;
            continue;
        }
        format_.shifts[i] = std::countr_zero(mask);
        // Value v of a channel of n bits shows as v * 65535 / (2^n - 1) in
        // the server's colour map; its top 8 bits are ours.
        const std::uint32_t top = (1u << bits) - 1;
        format_.levels[i].resize(top + 1);
        for (std::uint32_t v = 0; v <= top; ++v)
            format_.levels[i][v] = static_cast<std::uint8_t>(std::uint64_t{v} * 65535 / top >> 8);
    }
    // True when each pixel is four bytes in memory order blue, green, red, unused, which lets the
    // row converters skip the masks.
    format_.plainBgrx = format_.bitsPerPixel == 32 && !format_.msbFirst && std::endian::native == std::endian::little &&
                        format_.masks[0] == 0xFF0000u && format_.masks[1] == 0xFF00u && format_.masks[2] == 0xFFu;
}

std::uint32_t X11Backend::PixelFormat::ToRgb(const std::uint8_t* p) const {
    const int n = BytesPerPixel();
    std::uint32_t raw = 0;
    // Assembles the pixel in the server's byte order: 16-bit MSB-first bytes 0xF8, 0x00 give
    // 0xF800.
    for (int i = 0; i < n; ++i) raw |= std::uint32_t{p[i]} << (8 * (msbFirst ? n - 1 - i : i));
    std::uint32_t rgb = 0;
    // Red is shifted in first, so it ends in bits 16–23 of 0x00RRGGBB.
    for (int i = 0; i < 3; ++i) rgb = rgb << 8 | levels[i][(raw & masks[i]) >> shifts[i]];
    return rgb;
}

std::size_t X11Backend::Stride(std::int32_t w) const {
    const std::size_t pad = static_cast<std::size_t>(format_.scanlinePad);
    // The row's bits are rounded up to the scanline pad (in bits) and then turned into bytes:
    // width 3 at 24 bpp with pad 32 is 72 bits, rounded to 96, so 12 bytes.
    return (static_cast<std::size_t>(w) * format_.bitsPerPixel + pad - 1) / pad * pad / 8;
}

namespace {

// The list Displays answered last on this thread, for one FindDisplay.
struct FetchedList {
    const X11Backend* backend = nullptr;  // nil: used up
    std::vector<DisplayInfo> displays;
};

FetchedList& ThisThreadsList() {
    // Per thread, so a list fetched on one thread is never consumed by another.
    thread_local FetchedList list;
    return list;
}

}  // namespace

bool X11Backend::Displays(std::vector<DisplayInfo>& out, std::size_t& mainIndex) {
    std::lock_guard<std::mutex> g(lock_);
    out.clear();
    mainIndex = 0;
    if (!Connect()) return false;
    if (monitors_) {
        Reply<xcb_randr_get_monitors_reply_t> r(
            xcb_randr_get_monitors_reply(conn_, xcb_randr_get_monitors(conn_, root_, 1), nullptr));
        if (r) {
            for (auto m = xcb_randr_get_monitors_monitors_iterator(r.get()); m.rem;
                 xcb_randr_monitor_info_next(&m)) {
                // Zero-sized monitors are skipped; the primary index counts positions in out after
                // skipping.
                if (m.data->width == 0 || m.data->height == 0) continue;
                if (m.data->primary) mainIndex = out.size();
                // The monitor's name atom serves as its display id.
                out.push_back(DisplayInfo{m.data->name, m.data->x, m.data->y, m.data->width, m.data->height, 32});
            }
        }
    }
    // Without monitors, the whole root window is the one display.
    if (out.empty()) out.push_back(DisplayInfo{root_, 0, 0, rootWidth_, rootHeight_, 32});
    // Lets a FindDisplay that follows on this thread use this list without another round trip.
    FetchedList& fetched = ThisThreadsList();
    fetched.backend = this;
    fetched.displays = out;
    return true;
}

bool X11Backend::FindDisplay(DisplayId id, DisplayInfo& out) {
    FetchedList& fetched = ThisThreadsList();
    const bool usable = fetched.backend == this;
    // The cached list is used at most once, and cleared whether or not it belonged to this
    // backend.
    fetched.backend = nullptr;
    if (!usable) {
        const bool found = Backend::FindDisplay(id, out);
        // Backend::FindDisplay refills the cache through Displays, so it is cleared again.
        fetched.backend = nullptr;  // fetched for this look-up alone
        return found;
    }
    for (const DisplayInfo& d : fetched.displays) {
        if (id != 0 && d.id == id) {
            out = d;
            return true;
        }
    }
    return false;
}

bool X11Backend::RefreshRootSize() {
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, root_), nullptr));
    // Returns false when the query fails or the size is unchanged, so ReadRoot does not repeat the
    // same failing read.
    if (!g || (g->width == rootWidth_ && g->height == rootHeight_)) return false;
    rootWidth_ = g->width;
    rootHeight_ = g->height;
    return true;
}

bool X11Backend::ReadRoot(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const RowSink& sink) {
    if (!format_.readable) return false;
    // A read that fails because the screen has changed size is tried once
    // more against its new size.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
        const std::int32_t x1 = std::min(x + w, rootWidth_), y1 = std::min(y + h, rootHeight_);
        // An area wholly off the root window succeeds with nothing delivered; callers fill their
        // buffers beforehand.
        if (x1 <= x0 || y1 <= y0) return true;
        if (GetImage(x0, y0, x1 - x0, y1 - y0, [&](std::int32_t row, const std::uint8_t* raw) {
                // Rows and columns passed to the sink are relative to the requested area: x = −10,
                // w = 30 gives x0 = 0, x1 = 20, a column offset of 10 and 20 pixels.
                sink(y0 - y + row, x0 - x, raw, x1 - x0);
            }))
            return true;
        // Retries only while the connection is alive and the root size has actually changed.
        if (xcb_connection_has_error(conn_) || !RefreshRootSize()) return false;
    }
    return false;
}

bool X11Backend::GetImage(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                          const std::function<void(std::int32_t, const std::uint8_t*)>& sink) {
    const std::size_t stride = Stride(w);
    const std::size_t bytes = stride * static_cast<std::size_t>(h);
    // X protocol coordinates and sizes are 16-bit, so the values are narrowed here.
    const auto sx = static_cast<std::int16_t>(x), sy = static_cast<std::int16_t>(y);
    const auto sw = static_cast<std::uint16_t>(w), sh = static_cast<std::uint16_t>(h);
    if (bytes >= kSharedMemoryThreshold && SharedMemoryFor(bytes)) {
        Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
            conn_, xcb_shm_get_image(conn_, root_, sx, sy, sw, sh, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0),
            nullptr));
        if (r) {
            for (std::int32_t row = 0; row < h; ++row) sink(row, shmAddr_ + static_cast<std::size_t>(row) * stride);
            return true;
        }
    }
    Reply<xcb_get_image_reply_t> r(xcb_get_image_reply(
        conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, sx, sy, sw, sh, ~0u), nullptr));
    // A reply shorter than stride × h fails the read.
    if (!r || static_cast<std::size_t>(xcb_get_image_data_length(r.get())) < bytes) return false;
    const std::uint8_t* data = xcb_get_image_data(r.get());
    for (std::int32_t row = 0; row < h; ++row) sink(row, data + static_cast<std::size_t>(row) * stride);
    return true;
}

bool X11Backend::SharedMemoryFor(std::size_t bytes) {
    // Busy while a banded read is outstanding; refused after an attach fails.
    if (shmRefused_ || shmBusy_) return false;
    // An existing segment is reused when it is large enough; otherwise it is replaced, so the
    // segment only grows.
    if (shmAddr_ && shmSize_ >= bytes) return true;
    ReleaseSharedMemory();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const xcb_shm_seg_t seg = xcb_generate_id(conn_);
    // The checked attach waits for the server's answer, so a segment the server cannot reach is
    // detected here.
    Reply<xcb_generic_error_t> err(xcb_request_check(conn_, xcb_shm_attach_checked(conn_, seg, id, 0)));
    // The segment goes away once both sides have let go of it.
    shmctl(id, IPC_RMID, nullptr);
    if (err) {
        shmdt(addr);
        shmRefused_ = true;  // the server cannot reach our memory: plain requests from now on
        return false;
    }
    shmSeg_ = seg;
    shmAddr_ = static_cast<std::uint8_t*>(addr);
    shmSize_ = bytes;
    return true;
}

void X11Backend::ReleaseSharedMemory() {
    if (!shmAddr_) return;
    xcb_shm_detach(conn_, shmSeg_);
    shmdt(shmAddr_);
    shmAddr_ = nullptr;
    shmSize_ = 0;
}

void X11Backend::RgbRow(const std::uint8_t* raw, std::uint32_t* to, std::int32_t n) const {
    // The plain layout takes the direct row converter; other formats convert pixel by pixel
    // through the masks and levels.
    if (format_.plainBgrx) {
        BgrxToRgbRow(raw, to, n);
        return;
    }
    const std::size_t step = static_cast<std::size_t>(format_.BytesPerPixel());
    for (std::int32_t i = 0; i < n; ++i) to[i] = format_.ToRgb(raw + static_cast<std::size_t>(i) * step);
}

void X11Backend::ReadBackRow(const std::uint8_t* raw, std::uint8_t* to, std::int32_t n) const {
    if (format_.plainBgrx) {
        OpaqueBgrxRow(raw, to, n);
        return;
    }
    const std::size_t step = static_cast<std::size_t>(format_.BytesPerPixel());
    for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t rgb = format_.ToRgb(raw + static_cast<std::size_t>(i) * step);
        to[i * 4 + 0] = static_cast<std::uint8_t>(rgb);
        to[i * 4 + 1] = static_cast<std::uint8_t>(rgb >> 8);
        to[i * 4 + 2] = static_cast<std::uint8_t>(rgb >> 16);
        // Alpha is always opaque, and bytes go out as blue, green, red, alpha.
        to[i * 4 + 3] = 0xFF;
    }
}

X11Backend::AreaFetch& X11Backend::ThisThreadsFetch() {
    thread_local AreaFetch fetch;
    return fetch;
}

void X11Backend::DropAreaFetch(AreaFetch& fetch) {
    // A pending reply that is never taken must be discarded, or it stays queued on the connection.
    if (fetch.pending) xcb_discard_reply(conn_, fetch.cookie.sequence);
    fetch = AreaFetch{};
}

void X11Backend::BeginAreaReads(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    std::lock_guard<std::mutex> g(lock_);
    AreaFetch& f = ThisThreadsFetch();
    // Each call replaces this thread's previous announcement, whether or not it was used.
    DropAreaFetch(f);
    if (!Connect() || w <= 0 || h <= 0 || !format_.readable) return;
    f.active = true;
    f.x = x, f.y = y, f.w = w, f.h = h;
    const std::int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    const std::int32_t x1 = std::min(x + w, rootWidth_), y1 = std::min(y + h, rootHeight_);
    if (x1 <= x0 || y1 <= y0) {
        f.usable = true;  // off the screen: every read inside is black
        return;
    }
    // Large areas are left to shared memory, read by read.
    if (Stride(x1 - x0) * static_cast<std::size_t>(y1 - y0) >= kSharedMemoryThreshold) return;
    f.fx = x0, f.fy = y0, f.fw = x1 - x0, f.fh = y1 - y0;
    // Not sent yet: it goes with the next request that waits for its
    // answer (the device list), so that both take one round trip.
    f.cookie = xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(x0),
                             static_cast<std::int16_t>(y0), static_cast<std::uint16_t>(f.fw),
                             static_cast<std::uint16_t>(f.fh), ~0u);
    f.pending = true;
    f.usable = true;
}

void X11Backend::EndAreaReads() {
    std::lock_guard<std::mutex> g(lock_);
    DropAreaFetch(ThisThreadsFetch());
}

bool X11Backend::ReadAnnouncedArea(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                                   std::uint32_t* out) {
    AreaFetch& f = ThisThreadsFetch();
    // Only reads that lie wholly inside the announced area are served from it.
    if (!f.active || !f.usable || x < f.x || y < f.y || x + w > f.x + f.w || y + h > f.y + f.h) return false;
    const std::size_t stride = Stride(f.fw);
    if (f.pending) {
        f.pending = false;
        // The first read inside the area waits for the reply; later reads reuse it.
        f.image.reset(xcb_get_image_reply(conn_, f.cookie, nullptr));
        if (!f.image || static_cast<std::size_t>(xcb_get_image_data_length(f.image.get())) <
                            stride * static_cast<std::size_t>(f.fh)) {
            f.usable = false;  // read by read from now on
            return false;
        }
    }
    // What lies outside the root window is black.
    const std::int32_t x0 = std::max(x, f.fx), y0 = std::max(y, f.fy);
    const std::int32_t x1 = std::min(x + w, f.fx + f.fw), y1 = std::min(y + h, f.fy + f.fh);
    // A read that pokes outside the fetched part is zero-filled first. Announced (−5, 0, 20 × 10)
    // fetches from x = 0, so a read at x = −5, w = 10 is zero-filled and gets 5 columns at offset
    // 5.
    if (x0 != x || y0 != y || x1 != x + w || y1 != y + h) std::fill(out, out + static_cast<std::size_t>(w) * h, 0u);
    if (x1 <= x0 || y1 <= y0) return true;
    const std::uint8_t* data = xcb_get_image_data(f.image.get());
    for (std::int32_t row = y0; row < y1; ++row)
        RgbRow(data + static_cast<std::size_t>(row - f.fy) * stride +
                   static_cast<std::size_t>(x0 - f.fx) * static_cast<std::size_t>(format_.BytesPerPixel()),
               out + static_cast<std::size_t>(row - y) * w + (x0 - x), x1 - x0);
    return true;
}

// The display id is not used: coordinates are in root-window space.
bool X11Backend::ReadArea(DisplayId, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                          std::uint32_t* out) {
    std::lock_guard<std::mutex> g(lock_);
    if (!Connect()) return false;
    if (ReadAnnouncedArea(x, y, w, h, out)) return true;
    // Zero-filled because ReadRoot delivers only the part inside the root window, so the rest
    // reads black.
    std::fill(out, out + static_cast<std::size_t>(w) * h, 0u);
    return ReadRoot(x, y, w, h, [&](std::int32_t row, std::int32_t col, const std::uint8_t* raw, std::int32_t n) {
        RgbRow(raw, out + static_cast<std::size_t>(row) * w + col, n);
    });
}

bool X11Backend::ReadDisplay(const DisplayInfo& d, std::uint8_t* out) {
    std::lock_guard<std::mutex> g(lock_);
    if (!Connect()) return false;
    const std::size_t rowBytes = static_cast<std::size_t>(d.width) * 4;
    // Whatever lies outside the root window reads as opaque black.
    const bool inside = d.x >= 0 && d.y >= 0 && d.x + d.width <= rootWidth_ && d.y + d.height <= rootHeight_;
    if (!inside) {
        // Opaque black is the bytes 0, 0, 0, 0xFF, written only when the display pokes outside the
        // root.
        for (std::size_t i = 0; i < rowBytes * static_cast<std::size_t>(d.height); i += 4)
            std::memcpy(out + i, "\0\0\0\xFF", 4);
    }
    return ReadRoot(d.x, d.y, d.width, d.height,
                    [&](std::int32_t row, std::int32_t col, const std::uint8_t* raw, std::int32_t n) {
                        // Rows go bottom-up, as an OpenGL read-back gives them.
                        ReadBackRow(raw,
                                    out + static_cast<std::size_t>(d.height - 1 - row) * rowBytes +
                                        static_cast<std::size_t>(col) * 4,
                                    n);
                    });
}

std::unique_ptr<DisplayRead> X11Backend::StartDisplayRead(const DisplayInfo& d) {
    {
        std::lock_guard<std::mutex> g(lock_);
        const bool connected = Connect();
        // Only displays wholly inside the root window are banded, because the bands are not
        // clipped.
        const bool inside = d.x >= 0 && d.y >= 0 && d.width > 0 && d.height > 0 && d.x + d.width <= rootWidth_ &&
                            d.y + d.height <= rootHeight_;
        const std::size_t stride = Stride(d.width);
        const std::size_t bytes = stride * static_cast<std::size_t>(d.height);
        // Anything else is read when it is collected.
        if (connected && inside && format_.readable && bytes >= kSharedMemoryThreshold &&
            SharedMemoryFor(bytes)) {
            auto read = std::make_unique<BandedRead>(*this, d, stride);
            // For example, stride 7680 (1920 pixels at 4 bytes) gives 524288 / 7680 = 68 rows per
            // band, so 1080 rows make 16 bands: 15 of 68 rows and one of 60.
            const std::int32_t bandRows = static_cast<std::int32_t>(std::max<std::size_t>(1, kBandBytes / stride));
            read->bands.reserve(static_cast<std::size_t>((d.height + bandRows - 1) / bandRows));
            // Keeps other reads from reusing or replacing the segment while bands are outstanding;
            // BandedRead clears the flag.
            shmBusy_ = true;
            for (std::int32_t row = 0; row < d.height; row += bandRows) {
                const std::int32_t rows = std::min(bandRows, d.height - row);
                // Each band is written at row × stride in the segment, so the bands never overlap.
                read->bands.push_back(BandedRead::Band{
                    row, rows,
                    xcb_shm_get_image(conn_, root_, static_cast<std::int16_t>(d.x),
                                      static_cast<std::int16_t>(d.y + row), static_cast<std::uint16_t>(d.width),
                                      static_cast<std::uint16_t>(rows), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_,
                                      static_cast<std::uint32_t>(static_cast<std::size_t>(row) * stride))});
            }
            // Sends every band request now, so the server works while the caller does other things
            // until Collect.
            xcb_flush(conn_);
            return read;
        }
    }
    // Every other case returns the base class's deferred read.
    return Backend::StartDisplayRead(d);
}

std::int16_t X11Backend::OffscreenRefusal(std::int32_t, const Rect&, std::uint32_t) {
    std::lock_guard<std::mutex> g(lock_);
    // A server whose pixels cannot be read gets no captures at all rather
    // than black ones. Without a server there is nothing to read either way.
    return Connect() && !format_.readable ? kOffscreenBadDepth : kOffscreenOk;
}

void X11Backend::ScreenSize(std::int32_t& width, std::int32_t& height) {
    std::lock_guard<std::mutex> g(lock_);
    // Does not connect: before the first connection, the size reads 0 × 0.
    width = conn_ ? rootWidth_ : 0;
    height = conn_ ? rootHeight_ : 0;
}

}  // namespace ds
