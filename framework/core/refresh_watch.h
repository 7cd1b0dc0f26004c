#pragma once
// Whether the presents of a display asking for vertical sync really wait for
// the screen's refresh. Some presentation engines (a virtual X server, a CPU
// device's FIFO queue, the Direct3D 12 layer) return at once whatever the
// request, and frame pacing must not leave a program's rate to them.
// Main thread.

#include <cstdint>

namespace ov::detail {

// Presents timed before a verdict: many more than any swap chain keeps
// queued, so the few that find a free image at once cannot pass for a run
// that does not wait.
inline constexpr int refresh_probe_presents = 32;
// Presents that wait take at least a refresh each once the free images are
// used up; a run averaging less than this share of one does not wait.
inline constexpr int waiting_share_num = 3;
inline constexpr int waiting_share_den = 4;
// The refresh rate assumed when the display reports none (Hz).
inline constexpr int assumed_refresh_hz = 60;

class RefreshWatch {
public:
    // Forgets what was seen: a new display or a new vertical-sync request.
    void restart();
    // A present that began at `now_ns` (a steady clock) on a display of
    // `refresh_hz` (0 when unknown).
    void presented(std::uint64_t now_ns, int refresh_hz);
    // False once refresh_probe_presents presents in a row took less than
    // three quarters of a refresh each on average; true until then, and it
    // never turns back until restart.
    bool presents_wait() const { return waits_; }

private:
    bool waits_ = true;
    bool started_ = false;
    int timed_ = 0;
    std::uint64_t first_ns_ = 0;
};

} // namespace ov::detail
