// Allocations far beyond any device's memory on every back end: each is
// refused with a message saying so, and the display goes on working.

#include "every_backend.h"

#include "core/error.h"
#include "scene3d/draw_records.h"
#include "scene3d/graphics_fx.h"
#include "scene3d/instance_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace {

// Asks each back end for instance and storage buffers of 1 and 64 TiB and expects every request to
// fail with an "Unable to" message. A small buffer and a shown frame afterwards prove that the
// refusals left the display usable.
constexpr std::uint64_t tebibyte = std::uint64_t{1} << 40;
constexpr std::uint64_t instance_bytes = sizeof(ov::detail::InstanceGpu);

struct Absurd {
    const char* what;
    std::function<bool()> allocate; // true when it was (wrongly) granted
};

// The size is turned into a count of instances, rounded down. The buffer is released before the
// answer is given, so a request granted by mistake does not hold its memory during the next case.
bool instance_buffer_of(std::uint64_t bytes) {
    ov::InstanceBuffer* buffer = ov::create_instance_buffer(bytes / instance_bytes);
    ov::destroy_instance_buffer(buffer);
    return buffer != nullptr;
}

class AllocationLimits : public ov_test::EveryBackendTest {};

TEST_P(AllocationLimits, AbsurdSizesAreRefusedWithAMessage) {
    ASSERT_TRUE(open(64, 48)) << ov::last_error();
    const Absurd cases[] = {
        {"a 1 TiB instance buffer", [] { return instance_buffer_of(tebibyte); }},
        {"a 64 TiB instance buffer", [] { return instance_buffer_of(64 * tebibyte); }},
        {"a 1 TiB storage buffer", [] { return ov::StorageBuffer().create(tebibyte); }},
        {"a 64 TiB storage buffer", [] { return ov::StorageBuffer().create(64 * tebibyte); }},
    };
    for (const Absurd& c : cases) {
        // Cleared for each case, or the message of the case before could satisfy the check.
        ov::clear_error();
        EXPECT_FALSE(c.allocate()) << c.what;
        EXPECT_NE(ov::last_error().find("Unable to"), std::string::npos) << c.what << ": " << ov::last_error();
    }
    ov::InstanceBuffer* small = ov::create_instance_buffer(4);
    EXPECT_NE(small, nullptr) << ov::last_error();
    ov::destroy_instance_buffer(small);
    ov::clear_to_colour(0, 0, 0, 255);
    ov::show_video_bitmap();
}

INSTANTIATE_TEST_SUITE_P(Backends, AllocationLimits, ov_test::every_backend(), ov_test::backend_test_name);

} // namespace
