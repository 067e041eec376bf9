// Where a successful registration could be kept across restarts. This system keeps nothing:
// the hook completes at once.
#pragma once

#include <string>
#include <vector>

namespace vennari::sip {

struct RegistrationStorage {
    static void storeActiveRegistration(const std::string&, const std::string&, std::int64_t,
                                        const std::vector<std::string>&, const std::string&,
                                        const std::string&) {}
};

}  // namespace vennari::sip
