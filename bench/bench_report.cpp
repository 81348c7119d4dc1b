/*
 * Turns run times in seconds into report text: median reduces repeated runs to one figure, and
 * print_table shows both times through format_time with ours divided by the floor's.
 */
#include "bench_report.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace marlinde::bench {

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // For 1, 2, 4 and 9, n is 4 and the result (2 + 4) / 2 = 3.
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string format_time(double seconds) {
    // The unit is chosen before rounding, so 0.999999 s prints as "1000.00 ms".
    if (seconds < 1e-3) return fmt::format("{:.1f} us", seconds * 1e6);
    if (seconds < 1.0) return fmt::format("{:.2f} ms", seconds * 1e3);
    return fmt::format("{:.3f} s", seconds);
}

void print_table(const std::vector<Row>& rows, int scenario_width) {
    std::printf("%-*s %8s %12s %12s %7s\n", scenario_width, "scenario", "size", "ours", "floor", "ratio");
    for (const auto& row : rows)
        std::printf("%-*s %8zu %12s %12s %7.2f\n", scenario_width, row.scenario.c_str(), row.size,
                    format_time(row.ours).c_str(), format_time(row.floor).c_str(), row.ours / row.floor);
}

}  // namespace marlinde::bench
