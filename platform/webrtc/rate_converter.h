// A streaming sample-rate converter by a fixed ratio up/down (48 kHz to the voice processing's
// rate and back): a polyphase windowed-sinc low-pass, fed blocks of any length, which hands on
// exactly up/down samples per input sample over time. Its delay is half the filter, about 1 ms.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vennari::webrtc {

class RateConverter {
public:
    RateConverter(int up, int down)
        : _up(up),
          _down(down),
          // About 24 taps of the higher rate per sample of the lower one, in runs of 8 (eight
          // sums side by side).
          _taps(8 * size_t((3 * std::max(up, down) + up - 1) / up)),
          _phases(size_t(up) * _taps) {
        // Cut off a little below the lower of the two Nyquist frequencies, at the upsampled rate.
        const double cutoff = 0.45 / double(std::max(up, down));
        const size_t length = _phases.size();
        const double centre = double(length - 1) / 2;
        for (size_t j = 0; j < length; ++j) {
            const double x = double(j) - centre;
            const double sinc = x == 0 ? 2 * cutoff : std::sin(2 * kPi * cutoff * x) / (kPi * x);
            const double window = 0.42 - 0.5 * std::cos(2 * kPi * double(j) / double(length - 1)) +
                                  0.08 * std::cos(4 * kPi * double(j) / double(length - 1));
            // Each phase's taps oldest input first, so that a dot product runs over both in
            // order; the zeros stuffed in between cost `up` in gain.
            const size_t phase = j % size_t(up), k = j / size_t(up);
            _phases[phase * _taps + (_taps - 1 - k)] = float(sinc * window * up);
        }
        _history.assign(_taps - 1, 0.0f);
    }

    // Converts `count` samples, appending what is due to `out`.
    void convert(const int16_t* in, size_t count, std::vector<int16_t>& out) {
        const size_t kept = _history.size();
        _history.resize(kept + count);
        for (size_t i = 0; i < count; ++i)
            _history[kept + i] = float(in[i]);
        _received += int64_t(count);
        // Every output whose newest input has come.
        while (_newest < _received) {
            const float* x =
                _history.data() + (_history.size() - size_t(_received - _newest) + 1 - _taps);
            const float* g = _phases.data() + size_t(_phase) * _taps;
            float sums[8] = {};
            for (size_t j = 0; j < _taps; j += 8)
                for (size_t l = 0; l < 8; ++l)
                    sums[l] += g[j + l] * x[j + l];
            const float sum = std::clamp((sums[0] + sums[1]) + (sums[2] + sums[3]) +
                                             (sums[4] + sums[5]) + (sums[6] + sums[7]),
                                         -32768.0f, 32767.0f);
            out.push_back(int16_t(sum < 0 ? sum - 0.5f : sum + 0.5f));
            // The next output: `down` further on at the upsampled rate.
            for (_phase += _down; _phase >= _up; _phase -= _up)
                ++_newest;
        }
        // Only the filter's length of the past is kept.
        _history.erase(_history.begin(), _history.end() - long(_taps - 1));
    }

private:
    static constexpr double kPi = 3.14159265358979323846;
    int _up, _down;
    size_t _taps;                 // input samples in each output sample
    std::vector<float> _phases;   // the low-pass, one run of taps per phase
    std::vector<float> _history;  // the newest inputs, the newest last
    int64_t _received = 0;        // inputs so far
    int64_t _newest = 0;          // the next output's newest input
    int _phase = 0;               // and its phase, of `up`
};

}  // namespace vennari::webrtc
