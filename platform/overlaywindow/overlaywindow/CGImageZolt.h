// An image that a drawing context can draw: a fixed copy of a picture's
// pixels with the transparency taken from a mask picture.
#pragma once

#include <cstdint>
#include <memory>

#include "rbframework/Object.h"
#include "rbframework/Picture.h"

class CGImageZolt : public rb::Object {
public:
    CGImageZolt();
    ~CGImageZolt() override;

    std::int32_t Width() const;
    std::int32_t Height() const;

    struct Impl;
    Impl& impl() { return *d_; }

private:
    std::unique_ptr<Impl> d_;
};

// The picture's pixels as they are now, with the mask as their transparency
// (black shows, white hides, grey in between; a mask of another size is
// stretched over the picture). A nil mask leaves the picture as it is.
// Raises NilObjectException on a nil picture.
rb::Ref<CGImageZolt> CGCreateImageZolt(const rb::Ref<rb::Picture>& picture, const rb::Ref<rb::Picture>& mask);
