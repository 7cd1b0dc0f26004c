#pragma once
// The framework's frame on whichever back end is open: what a game does each
// frame for its instanced cubes (a 3D surface, the vector form of
// ov::draw_mesh_instanced, the present and end of frame), then a wait for the
// device. The Vulkan back end submits a frame's work at its present, so the
// present is part of every framework frame; PresentOnly times it alone.

#include "cube_drawer.h"

#include "scene3d/draw_records.h"

namespace ov {
struct Mesh;
}

namespace instanced_cubes {

class FrameworkCubes final : public CubeDrawer {
public:
    FrameworkCubes() = default;
    FrameworkCubes(const FrameworkCubes&) = delete;
    FrameworkCubes& operator=(const FrameworkCubes&) = delete;
    ~FrameworkCubes() override;

    // Needs an open display; false with ov::last_error() set.
    bool create();
    bool draw_frame(const CubeSet& set) override;

private:
    ov::Surface3D* surface_ = nullptr;
    ov::Mesh* cube_ = nullptr;
    ov::Material material_;
};

// The present, end of frame and wait for the device, as each frame ends.
void present_frame();

// A frame that only clears the screen: what the present alone costs.
class PresentOnly final : public CubeDrawer {
public:
    bool draw_frame(const CubeSet& set) override;
};

} // namespace instanced_cubes
