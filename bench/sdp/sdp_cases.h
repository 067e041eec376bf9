// The offers the SDP benchmarks measure, read from the source tree.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace vennari::sdp_bench {

struct Case {
    const char* name;
    const char* path;  // relative to the source tree
};

inline constexpr Case kCases[] = {
    {"audio-1k", "bench/sdp/data/chrome-audio-offer-1k.sdp"},
    {"webrtcbin-3k", "tests/app/sip/sdp_transform/data/captured/webrtcbin-av-data-offer.sdp"},
};

inline std::string readCase(const Case& c) {
    std::ifstream in(std::string(VENNARI_SOURCE_DIR) + "/" + c.path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace vennari::sdp_bench
