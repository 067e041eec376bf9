#include "app/features/dial/bloc/call/call_rating.h"

#include "app/utils/date_time_text.h"

namespace vennari::callbloc {

nlohmann::ordered_json CallRating::toJson() const {
    return {
        {"callId", callId},
        {"userDataCallId", userDataCallId},
        {"createdAt", toIso8601String(createdAt)},
        {"userId", userId},
        {"platform", platform},
        {"appVersion", appVersion},
        {"callDurationSec", callDurationSec ? nlohmann::ordered_json(*callDurationSec) : nullptr}};
}

}  // namespace vennari::callbloc
