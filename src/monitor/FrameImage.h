#pragma once

#include <QImage>
#include <QSize>

#include "monitor/DecodeGate.h"
#include "net/Bytes.h"

namespace vondrel {

// A snapshot reply made into a picture of exactly `canvas` size (libjpeg-turbo, DCT-scaled,
// nearest-stretched), on a buffer lent by PicturePool::shared(); a null image for anything that
// is not a whole, sane JPEG. The decode waits for a place at `gate` first.
QImage decodeFrameImage(const Bytes& bytes, QSize canvas, DecodeGate& gate = DecodeGate::shared());

}  // namespace vondrel
