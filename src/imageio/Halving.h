#pragma once

#include <QImage>

namespace Halving {

// The image at half its width and height (rounded down) through a Lanczos filter of three lobes,
// which, unlike averaging 2x2 blocks, removes the detail too fine for the smaller picture instead
// of folding it back as moiré. Pictures with alpha are filtered premultiplied (hidden colour
// never bleeds) and come back with straight alpha (RGBA8888); others as RGBX8888. Edges repeat
// the outermost pixels. Works a band of rows at a time across the cores, without a copy of the
// source. Throws ImageError::outOfMemory.
QImage halve(const QImage& image);

} // namespace Halving
