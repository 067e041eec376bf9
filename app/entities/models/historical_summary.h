#pragma once
// HistoricalSummary: the AI summary and transcription of an earlier call, as the call details
// read it. Plain record, no equality of its own.
#include <vector>

#include "app/entities/models/transcribed_paragraph.h"

namespace vennari {
namespace historical_summary {

// The summary's own name record (unrelated to the Contact entity): both keys always written.
struct Contact {
    OptText firstName;
    OptText lastName;

    static Contact fromJson(const Json& map);
    Json toJson() const;
    // The names that are there, first then last, one blank apart; empty without either.
    std::string fullName() const;
};

}  // namespace historical_summary

// The name of an enumeration value (summary status, call direction) as the service sends it.
struct Status {
    OptText value;
    Json toJson() const;
};

struct HistoricalSummary {
    std::optional<Status> status;
    OptText summary;
    std::optional<historical_summary::Contact> contact;
    std::optional<historical_summary::Contact> agent;
    OptText vennariUserId;
    OptText id;
    std::optional<Status> direction;
    OptText localCallerIdNumber;
    OptText remoteCallerIdNumber;
    OptText recordingId;
    std::optional<std::int64_t> duration;
    std::string createdAt;  // the value's text form; "null" when absent
    std::vector<TranscribedParagraph> paragraphs;

    // "paragraphs" arrives as a text holding a JSON list; a list given directly fails.
    static HistoricalSummary fromJson(const Json& map);
    // "paragraphs" is written as a list of objects, not as embedded text.
    Json toJson() const;
};

}  // namespace vennari
