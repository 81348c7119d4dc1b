#pragma once
// What the benchmarks share to time and report: a step's wall time, the
// median of several runs, a time in its unit, and the table of our time next
// to the floor's.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.hpp"

namespace marlinde::bench {

// The value of a step that must succeed; a failure ends the benchmark with its message.
template <class T>
T expect(Result<T> result, std::string_view what) {
    if (!result) {
        std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(what.size()), what.data(), result.error().joined().c_str());
        std::exit(1);
    }
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

template <class F>
double time_once(F&& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The middle value; for an even count, the mean of the two in the middle.
double median(std::vector<double> values);

// "12.3 us", "4.56 ms" or "1.234 s".
std::string format_time(double seconds);

struct Row {
    std::string scenario;
    std::size_t size;
    double ours;
    double floor;
};

// A line a row: scenario, size, our time, the floor's and their ratio.
void print_table(const std::vector<Row>& rows, int scenario_width = 30);

}  // namespace marlinde::bench
