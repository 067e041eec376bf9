// Signal checks shared by the plug-in's tests: the strength of one frequency in a stretch of
// samples, and the on/off segments of a recording.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace vennari_kit::testing {

// Goertzel power of `frequency` over samples[begin, end), normalised by the length.
inline double power(const std::vector<double>& samples, size_t begin, size_t end, double frequency,
                    double rate = 44100.0) {
    const double w = 6.283185307179586 * frequency / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = begin; i < end; ++i) {
        const double s0 = samples[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = double(end - begin);
    return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (n * n);
}

template <class T>
std::vector<double> toDouble(const std::vector<T>& in, size_t stride = 1) {
    std::vector<double> out;
    out.reserve(in.size() / stride);
    for (size_t i = 0; i < in.size(); i += stride)
        out.push_back(double(in[i]));
    return out;
}

struct Segment {
    bool on;
    size_t begin;  // sample index
    size_t length;
    double ms(double rate = 44100.0) const { return length * 1000.0 / rate; }
};

// Splits into 5 ms blocks that are loud (RMS above `threshold`) or quiet and merges neighbours.
inline std::vector<Segment> segments(const std::vector<double>& samples, double threshold,
                                     double rate = 44100.0) {
    const size_t block = size_t(rate / 200);
    std::vector<Segment> out;
    for (size_t at = 0; at + block <= samples.size(); at += block) {
        double sum = 0;
        for (size_t i = at; i < at + block; ++i)
            sum += samples[i] * samples[i];
        const bool on = std::sqrt(sum / block) > threshold;
        if (!out.empty() && out.back().on == on) {
            out.back().length += block;
        } else {
            out.push_back({on, at, block});
        }
    }
    return out;
}

}  // namespace vennari_kit::testing
