#pragma once
// One contender: draws a frame of cubes into its 960 x 720 multisampled
// target and waits for the device, so the frame's GPU work is inside its time.

#include "cube_field.h"

namespace instanced_cubes {

class CubeDrawer {
public:
    virtual ~CubeDrawer() = default;
    // False when the frame could not be drawn (the reason on stderr or in
    // ov::last_error()).
    virtual bool draw_frame(const CubeSet& set) = 0;
};

} // namespace instanced_cubes
