// The OBJ corner table numbers corners in order of first appearance, with or
// without its list by position, against a plain map.

#include "models/obj_corner_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

namespace ov_test {
namespace {

TEST(ObjCornerTable, NumbersCornersInOrderOfFirstAppearance) {
    struct Case {
        const char* what;
        std::size_t reserved; // positions made ready; 0 for none
    };
    // Positions run past the reserved count, and most have several corners.
    for (const Case c : {Case{"hash table only", 0}, Case{"by position", 500}, Case{"by position, few", 3}}) {
        ov::detail::ObjCornerTable table;
        if (c.reserved > 0) table.reserve(c.reserved);
        std::map<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::uint32_t> expected;
        std::mt19937 random(7);
        for (int i = 0; i < 20000; ++i) {
            const ov::ObjCorner corner{std::int64_t(random() % 1000), std::int64_t(random() % 4) - 1,
                                       std::int64_t(random() % 3) - 1};
            const auto [it, fresh] = expected.emplace(std::tuple(corner.position, corner.texcoord, corner.normal),
                                                      static_cast<std::uint32_t>(expected.size()));
            bool added = !fresh;
            ASSERT_EQ(table.find_or_add(corner, added), it->second) << c.what << ", corner " << i;
            ASSERT_EQ(added, fresh) << c.what << ", corner " << i;
        }
        EXPECT_EQ(table.size(), expected.size()) << c.what;
    }
}

} // namespace
} // namespace ov_test
