#pragma once

#include <QImage>
#include <QSize>

#include "net/Bytes.h"

namespace vondrel {

// A snapshot reply made into a picture of exactly `canvas` size (libjpeg-turbo, DCT-scaled,
// nearest-stretched), on a buffer lent by PicturePool::shared(); a null image for anything that
// is not a whole, sane JPEG.
QImage decodeFrameImage(const Bytes& bytes, QSize canvas);

}  // namespace vondrel
