// CallRating: the call-quality rating record of one call, kept by the call state holder under
// both of the call's ids (platform and CDR) so that either finds the one record.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/clock/clock.h"

namespace vennari::callbloc {

struct CallRating {
    std::string callId;          // the platform call id
    std::string userDataCallId;  // the service's call record id
    WallTime createdAt{};
    std::string userId;
    std::string platform = "Windows";
    std::string appVersion;
    std::optional<int> callDurationSec;

    bool operator==(const CallRating&) const = default;
    nlohmann::ordered_json toJson() const;
};

}  // namespace vennari::callbloc
