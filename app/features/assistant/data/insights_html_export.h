// The assistant's HTML exports: the escaping every builder applies to text from the service or
// the user, the file name of an export, and the two post-call pages (overview, plan result).
// Pages are single files with an embedded style sheet and no scripts or outside resources; every
// text from the data goes through escHtml, so nothing in a summary or a name can become markup.
// Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/graphql/generated/schema_types.h"

namespace vennari {

// "&" first, then "<", ">" and the double quote become entities; all else stays.
std::string escHtml(std::string_view text);

// A text fit for a file name: anything but letters, digits, ".", "_" and "-" becomes "-", and
// leading dots and dashes go, so a name from the data never names another folder or a hidden
// file.
std::string cleanFileNamePart(std::string_view text);

// prefix "-" (call id or "call") "-" epoch milliseconds ".html", both texts cleaned.
std::string exportFileName(const std::string& prefix, const std::string& cdrCallId,
                           int64_t epochMilliseconds);

// "--:--" for 0 or less; mm:ss under an hour; h:mm:ss from one hour on.
std::string formatCallDuration(int64_t seconds);

std::string overviewHtml(const std::vector<std::string>& actionItems,
                         const std::string& contactDisplayName, int64_t durationSeconds,
                         std::optional<int> sentimentScore,
                         const graphql::CallSummaryAiInsightsResult& summary);

std::string planResultHtml(const std::optional<graphql::CallAiInsights>& callPlan,
                           const std::optional<graphql::CallAiInsightsResultDetails>& planResult,
                           const std::optional<std::string>& templateName);

}  // namespace vennari
