// The best time of one call of `f` over several rounds, in seconds: a busy machine slows some
// rounds, and the best of them disturbs a ratio least.
#pragma once

#include <algorithm>
#include <chrono>

namespace vennari::bench {

template <class F>
double bestSeconds(F f, int rounds = 7, int callsPerRound = 20) {
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < callsPerRound; ++i)
            f();
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      callsPerRound);
    }
    return best;
}

}  // namespace vennari::bench
