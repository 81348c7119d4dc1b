/*
 * Resizes interleaved 8-bit images with a Lanczos filter in two one-dimensional passes. Each pass
 * first builds a table of weights for its axis. The horizontal pass writes rows of the new width
 * and old height as floats, and the vertical pass blends those rows into the result. Rounding
 * happens once, at the very end, so fractions and overshoot from the first pass are not lost.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/assets/image_codec.hpp"

namespace marlinde {
namespace {

constexpr double kLanczosRadius = 3.0;

double sinc(double x) {
    // The limit at zero, where the quotient below would be 0/0.
    if (x == 0.0) return 1.0;
    double a = x * std::numbers::pi;
    return std::sin(a) / a;
}

double lanczos3(double x) { return std::abs(x) < kLanczosRadius ? sinc(x) * sinc(x / kLanczosRadius) : 0.0; }

// For each output position along one axis: the first input index and the
// normalised weights of the inputs it reads. The kernel widens by the
// reduction ratio so that every input contributes when shrinking.
struct Taps {
    std::vector<std::size_t> first;
    std::vector<std::vector<float>> weights;
};

// Expects an input size of at least 1, because in_size - 1 wraps at zero. Shrinking 100 to 25
// gives ratio 4, scale 4 and support 12; output 10 is then centred at 10.5 * 4 = 42 and reads
// inputs 30 to 53.
Taps make_taps(std::uint32_t in_size, std::uint32_t out_size) {
    Taps taps;
    taps.first.resize(out_size);
    taps.weights.resize(out_size);
    double ratio = static_cast<double>(in_size) / out_size;
    // When enlarging, the ratio is below 1 and the kernel keeps its natural width of three inputs
    // on either side.
    double scale = std::max(1.0, ratio);
    double support = kLanczosRadius * scale;
    for (std::uint32_t out = 0; out < out_size; ++out) {
        // Positions are pixel centres, hence the halves here and in the weight below; without them
        // the picture would shift.
        double center = (out + 0.5) * ratio;
        auto left = static_cast<std::int64_t>(std::floor(center - support));
        auto right = static_cast<std::int64_t>(std::ceil(center + support));
        left = std::clamp<std::int64_t>(left, 0, in_size - 1);
        // `right` is exclusive and lies at least one past `left`, so each output reads at least
        // one input, even at the edges.
        right = std::clamp<std::int64_t>(right, left + 1, in_size);
        std::vector<float> weights;
        double sum = 0.0;
        for (std::int64_t i = left; i < right; ++i) {
            double w = lanczos3((static_cast<double>(i) + 0.5 - center) / scale);
            weights.push_back(static_cast<float>(w));
            sum += w;
        }
        // Sampling the kernel and cutting it at the edges leaves a sum other than 1. Dividing by
        // it keeps a flat area at its own value.
        if (sum != 0.0)
            for (auto& w : weights) w = static_cast<float>(w / sum);
        taps.first[out] = static_cast<std::size_t>(left);
        taps.weights[out] = std::move(weights);
    }
    return taps;
}

std::uint8_t to_sample(float value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

Image resize_lanczos3(const Image& image, std::uint32_t width, std::uint32_t height) {
    const std::size_t channels = static_cast<std::size_t>(image.channels);
    // Horizontal pass into floats, then the vertical pass into samples.
    Taps across = make_taps(image.width, width);
    std::vector<float> wide(std::size_t{width} * image.height * channels);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + std::size_t{y} * image.width * channels;
        float* out = wide.data() + std::size_t{y} * width * channels;
        for (std::uint32_t x = 0; x < width; ++x) {
            const auto& weights = across.weights[x];
            const std::uint8_t* in = row + across.first[x] * channels;
            for (std::size_t c = 0; c < channels; ++c) {
                float sum = 0.0f;
                // Steps by `channels` to stay within one channel of neighbouring pixels.
                for (std::size_t k = 0; k < weights.size(); ++k) sum += weights[k] * in[k * channels + c];
                out[x * channels + c] = sum;
            }
        }
    }
    Taps down = make_taps(image.height, height);
    Image result{width, height, image.channels, Bytes(std::size_t{width} * height * channels)};
    const std::size_t stride = std::size_t{width} * channels;
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto& weights = down.weights[y];
        const float* in = wide.data() + down.first[y] * stride;
        std::uint8_t* out = result.pixels.data() + std::size_t{y} * stride;
        // Channels need no loop of their own here: the sample one row down at the same offset
        // belongs to the same column and channel.
        for (std::size_t i = 0; i < stride; ++i) {
            float sum = 0.0f;
            for (std::size_t k = 0; k < weights.size(); ++k) sum += weights[k] * in[k * stride + i];
            out[i] = to_sample(sum);
        }
    }
    return result;
}

}  // namespace marlinde
