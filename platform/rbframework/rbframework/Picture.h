// Pictures: ARGB images with a drawing context (Graphics) and a mask picture
// of their own (black shows, white hides).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rbframework/Object.h"
#include "rbframework/Strings.h"

namespace rb {

class Picture;

// The drawing context of a picture. The same object is returned by every
// fetch of Picture::Graphics(), so its fore colour and font stay set between
// fetches.
class Graphics : public Object {
public:
    explicit Graphics(Picture* owner);

    Color ForeColor() const { return foreColor_; }
    void SetForeColor(Color c) { foreColor_ = c; }
    std::string TextFont() const { return textFont_; }
    void SetTextFont(const std::string& f) { textFont_ = f; }
    std::int32_t TextSize() const { return textSize_; }
    void SetTextSize(std::int32_t s) { textSize_ = s; }

    void FillRect(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
    void FillOval(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
    // Draws the source rectangle (sx, sy, sw, sh) of pic scaled into the
    // destination rectangle (x, y, w, h), smoothly, with pic's mask as alpha.
    void DrawPicture(const Ref<Picture>& pic, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                     std::int32_t sx, std::int32_t sy, std::int32_t sw, std::int32_t sh);
    void DrawPicture(const Ref<Picture>& pic, std::int32_t x, std::int32_t y);
    // Width of text in the current font and size, in pixels.
    double StringWidth(const std::string& text);

private:
    Picture* owner_;
    Color foreColor_ = 0;
    std::string textFont_ = "System";
    std::int32_t textSize_ = 0;
};

class Picture : public Object {
public:
    // A picture of width x height pixels, every pixel opaque white. depth is
    // kept for the caller; pixels are always held as 32-bit ARGB.
    Picture(std::int32_t width, std::int32_t height, std::int32_t depth);
    ~Picture() override;

    std::int32_t Width() const;
    std::int32_t Height() const;
    std::int32_t Depth() const { return depth_; }

    Ref<rb::Graphics> Graphics();
    // The mask, made on first use: all black (every pixel shows).
    Ref<Picture> Mask();
    bool HasMask() const { return static_cast<bool>(mask_); }

    // Raw pixels for platform code: rows of 32-bit 0xAARRGGBB values
    // (premultiplied alpha), BytesPerRow apart, top row first.
    std::uint32_t* Bits();
    const std::uint32_t* Bits() const;
    std::int32_t BytesPerRow() const;

    struct Impl;
    // Every use of the pixels goes through here: pixels adopted in another
    // order are put in the picture's own order first.
    Impl& impl();

private:
    std::unique_ptr<Impl> d_;
    std::int32_t depth_;
    Ref<rb::Graphics> graphics_;
    Ref<Picture> mask_;
};

// NewPicture(width, height, depth): nil when the size is not positive or the
// memory cannot be had.
Ref<Picture> NewPicture(std::int32_t width, std::int32_t height, std::int32_t depth);

}  // namespace rb
