// What the post-call summary's state holder shares across the files it is split into.
#pragma once

#include <optional>
#include <string>

#include "app/features/assistant/bloc/post_call_summary_cubit.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/graphql/generated/schema_types.h"
#include "app/utils/ascii_text.h"

namespace vennari::post_call_summary_detail {

using namespace post_call_summary;
using Kind = PostCallSummaryState::Kind;

inline std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty())
        return std::nullopt;
    return text;
}

inline ExecutedCallPlanRegistry& registry() {
    return ExecutedCallPlanRegistry::instance();
}

inline std::string summaryRowError(const graphql::CallSummaryAiInsightsResult& row) {
    return ascii::trim(row.error.value_or(""));
}

}  // namespace vennari::post_call_summary_detail
