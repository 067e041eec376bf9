// How the network assessment's results read: the five metric rows with their values as shown
// and their grades, and the comma-separated copy. Plain functions over the page's results
// object.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vennari::notes {

enum class AssessmentGrade { good, fair, poor, unknown };

// The page's web colour of a value, compared without regard to case; anything that is not one
// of the three (absent, another colour, not a text) is unknown.
AssessmentGrade assessmentGrade(const nlohmann::ordered_json& results, const char* key);

struct AssessmentCell {
    std::string text;
    AssessmentGrade grade = AssessmentGrade::unknown;
    bool operator==(const AssessmentCell&) const = default;
};

struct AssessmentRow {
    std::string label;
    std::string info;
    AssessmentCell inbound;
    AssessmentCell outbound;  // empty text for the one-value round-trip row
    bool single = false;
    bool operator==(const AssessmentRow&) const = default;
};

std::vector<AssessmentRow> assessmentRows(const nlohmann::ordered_json& results);

// Six lines, each ended by a line feed.
std::string assessmentCsv(const nlohmann::ordered_json& results);

}  // namespace vennari::notes
