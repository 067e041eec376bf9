// CallSummaryUserSettingsModel: the user's three call-summary switches, the user's
// call-recording right and the company's three matching account switches, read from the stored
// records. Every absent value reads as off. A plain value.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "app/features/auth/company/domain/entities/company.h"
#include "app/features/auth/user/domain/entities/user.h"

namespace vennari::call_summary_settings {

struct CallSummaryUserSettingsModel {
    bool callSummary = false;
    bool aiAutoCallSummary = false;
    bool aiSyncSummaryToCRM = false;
    bool callRecording = false;
    bool isAccountCallSummaryEnabled = false;
    bool isAccountAiAutoCallSummaryEnabled = false;
    bool isAccountAiSyncSummaryToCrmEnabled = false;

    static CallSummaryUserSettingsModel from(const std::optional<user::UserSettings>& user,
                                             const std::optional<Company>& company);
    nlohmann::ordered_json toJson() const;
    bool operator==(const CallSummaryUserSettingsModel&) const = default;
};

}  // namespace vennari::call_summary_settings
