/*
 * Holds process-wide settings that steer the layer: failures planted for named entry points,
 * supported sample counts, the queue mode and whether captures are kept. One mutex guards them all
 * except the capture flag, which is an atomic of its own.
 */
#include "layer_diagnostics.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace ov::detail::d3d12_platform {

namespace {

struct InjectedFailure {
    std::string entry_point;
    HRESULT result;
    unsigned skip;
};

std::mutex settings_mutex;
std::vector<InjectedFailure> failures;
std::vector<UINT> sample_counts{1, 4};
QueueMode mode = QueueMode::Timeline;
std::atomic<bool> capturing{false};

} // namespace

void inject_failure(const std::string& entry_point, HRESULT result, unsigned skip) {
    std::lock_guard<std::mutex> lock(settings_mutex);
    failures.push_back({entry_point, result, skip});
}

void clear_injected_failures() {
    std::lock_guard<std::mutex> lock(settings_mutex);
    failures.clear();
}

// With a skip of 2, the first two calls pass, the third fails and removes the entry, and the
// fourth passes.
bool take_injected_failure(const char* entry_point, HRESULT& result) {
    std::lock_guard<std::mutex> lock(settings_mutex);
    for (auto it = failures.begin(); it != failures.end(); ++it) {
        if (it->entry_point != entry_point) continue;
        if (it->skip > 0) {
            --it->skip;
            // Only the first entry of a name counts a call, so entries for the same name take
            // effect one after another.
            return false;
        }
        result = it->result;
        failures.erase(it);
        return true;
    }
    return false;
}

void set_supported_sample_counts(std::vector<UINT> counts) {
    std::lock_guard<std::mutex> lock(settings_mutex);
    sample_counts = std::move(counts);
}

bool sample_count_supported(UINT count) {
    std::lock_guard<std::mutex> lock(settings_mutex);
    return std::find(sample_counts.begin(), sample_counts.end(), count) != sample_counts.end();
}

void set_queue_mode(QueueMode new_mode) {
    std::lock_guard<std::mutex> lock(settings_mutex);
    mode = new_mode;
}

QueueMode queue_mode() {
    std::lock_guard<std::mutex> lock(settings_mutex);
    return mode;
}
void keep_captures(bool keep) {
    // Relaxed order is enough for the flag itself, but it publishes no other data.
    capturing.store(keep, std::memory_order_relaxed);
}

bool captures_kept() {
    return capturing.load(std::memory_order_relaxed);
}

} // namespace ov::detail::d3d12_platform
