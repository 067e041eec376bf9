// Process-wide state a test can change (a cache, a switch, a client slot) and how each part is
// put back as a new process has it. Each owner registers its reset beside the state it
// defines; the test mains run every registered reset between cases (kCase) or between suites
// (kSuite: state a suite's SetUpTestSuite sets up for all its cases), so that no case meets what
// an earlier one left. Registration costs one static object per owner; the application never
// runs a reset.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

namespace vennari::process_state {

enum class Between { kCase, kSuite };

struct Registered {
    std::string_view name;
    Between between;
    void (*reset)();
};

inline std::vector<Registered>& registered() {
    static std::vector<Registered> all;
    return all;
}

// A namespace-scope `const process_state::Reset kReset{"LivePresence", Between::kCase,
// [] { ... }};` in the owner's source file.
struct Reset {
    Reset(std::string_view name, Between between, void (*reset)()) {
        registered().push_back({name, between, reset});
    }
};

// Runs the resets registered for `between` (a suite's end runs both kinds).
inline void resetAll(Between between) {
    for (const Registered& r : registered())
        if (r.between == Between::kCase || between == Between::kSuite)
            r.reset();
}

}  // namespace vennari::process_state
