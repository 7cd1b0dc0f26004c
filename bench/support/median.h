#pragma once
// The middle and the smallest of a set of timings. A benchmark reports
// medians: a best-of figure rewards the one run that was lucky.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace ov_bench {

// The upper middle value; 0 for none.
inline double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The median of one figure over runs of a figure struct, e.g.
// median_of(rounds, &Timing::fps).
template <typename Run>
double median_of(const std::vector<Run>& runs, double Run::*field) {
    std::vector<double> values;
    values.reserve(runs.size());
    for (const Run& run : runs) values.push_back(run.*field);
    return median(std::move(values));
}

// The smallest value; 0 for none.
inline double best(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

} // namespace ov_bench
