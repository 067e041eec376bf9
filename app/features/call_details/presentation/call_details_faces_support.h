// What the call-details faces share: how a section's status, a number, a name's initials, a
// transcription paragraph and a date read. Included by the call-details faces' sources only.
#pragma once

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/features/call_details/presentation/call_details_faces.h"
#include "app/features/history/presentation/history_rows.h"
#include "app/utils/formatter.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::call_details::faces_support {

inline QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// What a face shows for each status of a section: the page's sections, its insights rows and
// the panels each read the holder's statuses through a table of their own.
template <class Shown>
struct ShownByStatus {
    Shown initial, loading, producing, ready, unavailable;

    Shown operator()(SectionStatus s) const {
        switch (s) {
            case SectionStatus::initial:
                return initial;
            case SectionStatus::loading:
                return loading;
            case SectionStatus::producing:
                return producing;
            case SectionStatus::ready:
                return ready;
            case SectionStatus::unavailable:
                return unavailable;
        }
        return initial;
    }
};

inline constexpr ShownByStatus<CallDetailsFace::Section> sectionOf{
    .initial = CallDetailsFace::SectionLoading,
    .loading = CallDetailsFace::SectionLoading,
    .producing = CallDetailsFace::SectionProducing,
    .ready = CallDetailsFace::SectionReady,
    .unavailable = CallDetailsFace::SectionUnavailable};

// A shown number goes through the display formatter unless it names an extension.
inline std::string shownNumber(std::string text) {
    if (!text.empty() && text.find("Ext:") == std::string::npos)
        return PhoneNumberFormatter::formatPhoneNumber(text);
    return text;
}

inline QString initialsOf(const std::string& name) {
    const auto space = name.find(' ');
    const std::string first = name.substr(0, space);
    const std::string last = space == std::string::npos ? std::string() : name.substr(space + 1);
    return history::entityInitials(first, last, "", "?");
}

// The body of a transcription paragraph: its sentences joined by single blanks.
inline std::string sentenceText(const TranscribedParagraph& paragraph) {
    std::string out;
    if (!paragraph.sentences)
        return out;
    for (const auto& sentence : *paragraph.sentences) {
        const std::string t = sentence && sentence->text ? *sentence->text : std::string();
        out = out.empty() ? t : out + " " + t;
    }
    return out;
}

// "HH:mm:ss" local time of the call's start plus the paragraph's start (whole seconds).
inline std::string paragraphTime(DateTime callStart, const TranscribedParagraph& paragraph) {
    const auto seconds = std::chrono::seconds(
        static_cast<std::int64_t>(std::max(0.0, paragraph.start.value_or(0.0))));
    const CivilTime t = toLocalCivil(callStart + seconds);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return buffer;
}

inline std::string speakerLine(const TranscribedParagraph& paragraph) {
    return "Speaker " + std::to_string(paragraph.speaker.value_or(0));
}

inline std::string dateText(const std::string& iso) {
    if (iso.empty())
        return {};
    try {
        return Formatter::dateTimeFormat(iso, true);
    } catch (...) {
        return {};
    }
}

}  // namespace vennari::call_details::faces_support
