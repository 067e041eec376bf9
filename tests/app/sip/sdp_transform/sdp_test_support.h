// Helpers of the SDP tests: fixture files, line lists and map comparison.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/sip/sdp_transform/sdp_value.h"

namespace vennari::sdp_transform::test {

using Json = nlohmann::ordered_json;

inline std::filesystem::path dataDir() {
    const char* source = std::getenv("VENNARI_SOURCE_DIR");
    return std::filesystem::path(source ? source : ".") / "tests/app/sip/sdp_transform/data";
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string fixture(const std::string& relative) {
    return readFile(dataDir() / relative);
}

// Every *.sdp file under a data subfolder, relative to the data folder, sorted.
inline std::vector<std::string> fixturesUnder(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dataDir() / folder))
        if (e.is_regular_file() && e.path().extension() == ".sdp")
            out.push_back(std::filesystem::relative(e.path(), dataDir()).string());
    std::sort(out.begin(), out.end());
    return out;
}

// The non-empty lines of a text, split at CR LF, CR and LF.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\r' || text[i] == '\n') {
            if (!line.empty())
                out.push_back(line);
            line.clear();
            if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n')
                ++i;
        } else {
            line += text[i];
        }
    }
    return out;
}

// Equal values, with map keys compared regardless of their order (the writer writes in table
// order, so a re-parse may insert keys in another order).
inline bool sameValue(const Json& a, const Json& b) {
    if (a.type() != b.type())
        return false;
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        for (const auto& [k, v] : a.items()) {
            const auto it = b.find(k);
            if (it == b.end() || !sameValue(v, *it))
                return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i]))
                return false;
        return true;
    }
    return a == b;
}

}  // namespace vennari::sdp_transform::test
