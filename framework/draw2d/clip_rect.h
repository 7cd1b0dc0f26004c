#pragma once
// The 2D clip rectangle: the scissor of later 2D drawing, in drawing pixels of
// the target that is current when it is set. Switching render targets turns
// it off, so it never carries over from one target to another. Main thread.

namespace ov {

// Turns clipping on; negative sizes are stored as 0.
void set_clip_rect(int x, int y, int w, int h);
// Turns clipping off; nothing (no renderer call) while it is already off.
void clear_clip_rect();
// Each non-null pointer receives the stored value; returns whether clipping is on.
bool get_clip_rect(int* x, int* y, int* w, int* h);

} // namespace ov
