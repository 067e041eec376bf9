/*
 * A plain value for one timed stretch of transcribed text; any of its three fields may be absent.
 */
#pragma once
#include "app/entities/models/json_fields.h"

namespace vennari {

struct TranscribedSentence {
    std::optional<double> start;
    std::optional<double> end;
    OptText text;

    bool operator==(const TranscribedSentence&) const = default;
    static TranscribedSentence fromJson(const Json& map);
    Json toJson() const;
};

}  // namespace vennari
