#pragma once

class PixelBuffer;

namespace TransparentFill {

// Gives every fully transparent pixel the colour of the nearest pixel that is not (Euclidean
// distance), so that whatever a file stores under alpha 0 never reaches the model and cannot
// show once alpha is redrawn larger. Alpha bytes are left as they are. A buffer without any
// visible pixel becomes black; one without any transparent pixel is not changed.
void fromNearestVisible(PixelBuffer& buffer);

} // namespace TransparentFill
