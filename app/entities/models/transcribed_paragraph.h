#pragma once
#include <vector>

#include "app/entities/models/transcribed_sentence.h"

namespace vennari {

struct TranscribedParagraph {
    std::optional<double> end;
    std::optional<double> start;
    std::optional<std::int64_t> speaker;
    std::optional<std::int64_t> numWords;  // "num_words"
    std::optional<std::vector<std::optional<TranscribedSentence>>> sentences;

    bool operator==(const TranscribedParagraph&) const = default;
    static TranscribedParagraph fromJson(const Json& map);
    // All five keys, the sentences as their objects.
    Json toJson() const;
};

}  // namespace vennari
