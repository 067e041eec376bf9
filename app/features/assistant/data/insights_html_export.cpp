#include "app/features/assistant/data/insights_html_export.h"

#include <algorithm>
#include <cctype>

#include "app/features/assistant/data/post_call_overview.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

int64_t limited(std::optional<int64_t> value) {
    return std::clamp<int64_t>(value.value_or(0), 0, 100);
}

const char* kBodyRule =
    "body{font-family:-apple-system, BlinkMacSystemFont, \"Segoe UI\", Inter, "
    "sans-serif;color:#111827;max-width:720px;margin:32px auto;padding:0 16px;}";

std::string head(const std::string& title, const std::string& styles) {
    return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
           escHtml(title) + "</title><style>" + kBodyRule + styles + "</style></head><body>";
}

std::string pillRow(const std::vector<std::string>& tags) {
    static const char* palette[5][3] = {{"#f3f0ff", "#7c3aed", "#ddd6fe"},
                                        {"#f0fdf4", "#16a34a", "#bbf7d0"},
                                        {"#fffbeb", "#b45309", "#fde68a"},
                                        {"#eff6ff", "#1d4ed8", "#bfdbfe"},
                                        {"#fff1f2", "#be123c", "#fecdd3"}};
    if (tags.empty())
        return "";
    std::string out = "<div style=\"margin-top:8px;\">";
    for (size_t i = 0; i < tags.size(); ++i) {
        const auto& c = palette[i % 5];
        out += std::string("<span class=\"pill\" style=\"background:") + c[0] + ";color:" + c[1] +
               ";border:1px solid " + c[2] + ";\">" + escHtml(tags[i]) + "</span>";
    }
    return out + "</div>";
}

std::string statCell(const std::string& value, const char* label, const char* colour) {
    return std::string(
               "<td style=\"border:1px solid #e5e7eb;border-radius:8px;padding:10px;"
               "text-align:center;background:#fff;\"><div style=\"font-size:15px;"
               "font-weight:700;line-height:1;color:") +
           colour + ";\">" + escHtml(value) +
           "</div><div style=\"margin-top:5px;font-size:9px;font-weight:600;color:#9ca3af;"
           "letter-spacing:.4px;text-transform:uppercase;\">" +
           label + "</div></td>";
}

const char* kSmallLabel =
    "<div style=\"font-size:9px;font-weight:600;color:#9ca3af;letter-spacing:.5px;"
    "text-transform:uppercase;margin-bottom:6px;\">";
const char* kCard =
    "<div style=\"border:1px solid #e5e7eb;border-radius:10px;padding:11px 13px;"
    "background:#fff;\">";

std::string goalRow(const char* label, const char* accent, const std::optional<std::string>& goal,
                    const std::optional<std::string>& note) {
    const auto text = ascii::trim(goal.value_or(""));
    if (text.empty())
        return "";
    // By PlanLineStatus; the glyph is the screen's.
    struct Look {
        const char *badge, *border, *colour, *noteBg, *noteText;
    };
    static const Look looks[] = {{"#dcfce7", "#bbf7d0", "#16a34a", "#f0fdf4", "#16a34a"},
                                 {"#fef3c7", "#fde68a", "#d97706", "#fffbeb", "#d97706"},
                                 {"#fee2e2", "#fecaca", "#dc2626", "#fef2f2", "#dc2626"},
                                 {"#f3f4f6", "#e5e7eb", "#9ca3af", "#f3f4f6", "#6b7280"}};
    const PlanLineStatus status = planLineStatus(note);
    const Look& look = looks[static_cast<int>(status)];
    std::string out =
        std::string(
            "<tr><td style=\"padding:10px 0;border-bottom:1px solid #f3f4f6;\">"
            "<table cellpadding=\"0\" cellspacing=\"0\" border=\"0\" width=\"100%\"><tr>"
            "<td style=\"width:32px;vertical-align:top;\"><div style=\"width:22px;"
            "height:22px;border-radius:50%;display:flex;align-items:center;"
            "justify-content:center;font-weight:700;font-size:11px;background:") +
        look.badge + ";border:1.5px solid " + look.border + ";color:" + look.colour + ";\">" +
        planLineGlyph(status) +
        "</div></td><td style=\"vertical-align:top;\"><div style=\"font-size:11px;"
        "font-weight:700;letter-spacing:.5px;color:" +
        accent + ";text-transform:uppercase;\">" + label +
        "</div><div style=\"margin-top:4px;font-size:13px;color:#1f2937;line-height:1.5;\">" +
        escHtml(text) + "</div>";
    const auto noteText = ascii::trim(note.value_or(""));
    if (!noteText.empty())
        out += std::string(
                   "<div style=\"margin-top:6px;padding:8px 10px;border-radius:8px;"
                   "font-size:11px;background:") +
               look.noteBg + ";color:" + look.noteText + ";\">" + escHtml(noteText) + "</div>";
    return out + "</td></tr></table></td></tr>";
}

}  // namespace

std::string escHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string cleanFileNamePart(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        const bool kept = std::isalnum(c) || c == '-' || c == '_' || c == '.';
        if (kept)
            out += static_cast<char>(c);
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    // No leading dot (neither a hidden file nor a step up the folder tree) and no leading dash.
    const auto first = out.find_first_not_of(".-");
    return first == std::string::npos ? std::string() : out.substr(first);
}

std::string exportFileName(const std::string& prefix, const std::string& cdrCallId,
                           int64_t epochMilliseconds) {
    const auto id = cleanFileNamePart(cdrCallId);
    auto head = cleanFileNamePart(prefix);
    return (head.empty() ? std::string("export") : head) + "-" + (id.empty() ? "call" : id) + "-" +
           std::to_string(epochMilliseconds) + ".html";
}

std::string formatCallDuration(int64_t seconds) {
    if (seconds <= 0)
        return "--:--";
    auto two = [](int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    const auto h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h == 0)
        return two(m) + ":" + two(s);
    return std::to_string(h) + ":" + two(m) + ":" + two(s);
}

std::string overviewHtml(const std::vector<std::string>& actionItems,
                         const std::string& contactDisplayName, int64_t durationSeconds,
                         std::optional<int> sentimentScore,
                         const graphql::CallSummaryAiInsightsResult& summary) {
    // An unknown sentiment is said to be unknown, never drawn as the lowest band.
    const std::optional<int> score =
        sentimentScore ? std::optional(std::clamp(*sentimentScore, 0, 100)) : std::nullopt;
    const SentimentBand band = sentimentBand(score.value_or(0));
    const std::string title = "Call Overview · " + contactDisplayName;
    std::string out =
        head(title,
             ".label{font-size:9px;font-weight:600;color:#9ca3af;letter-spacing:.5px;"
             "text-transform:uppercase;margin:14px 0 6px;}"
             ".card{border:1px solid #e5e7eb;border-radius:10px;padding:11px 13px;background:#fff;}"
             ".body{color:#4b5563;font-size:12px;line-height:1.6;margin:0;}"
             ".pill{display:inline-block;font-size:10px;padding:3px 8px;border-radius:12px;"
             "margin-right:5px;}");
    out +=
        "<h1 style=\"font-size:18px;font-weight:700;margin:0 0 14px;\">" + escHtml(title) + "</h1>";
    out += "<table cellpadding=\"0\" cellspacing=\"6\" border=\"0\" width=\"100%\"><tr>" +
           statCell(formatCallDuration(durationSeconds), "Duration", "#7c3aed") +
           statCell(score ? std::to_string(*score) : std::string("--"), "Sentiment",
                    score ? band.colour : "#9ca3af") +
           statCell(std::to_string(actionItems.size()), "Next Steps", "#2563eb") + "</tr></table>";

    const auto content =
        summary.summary ? ascii::trim(summary.summary->content.value_or("")) : std::string();
    out += "<div class=\"label\">Conversation Summary</div><div class=\"card\"><p class=\"body\">" +
           escHtml(content.empty() ? "A conversation summary is not available for this call."
                                   : content) +
           "</p>" +
           pillRow(summary.summary ? nonBlankTexts(summary.summary->tags)
                                   : std::vector<std::string>{}) +
           "</div>";

    const auto sentimentText =
        summary.sentiment ? ascii::trim(summary.sentiment->summary.value_or("")) : std::string();
    const std::string scoreText =
        score ? "Score " + std::to_string(*score) + " · " + band.label : "Score unknown";
    const char* fallback = score ? band.description : kUnknownSentimentText;
    out += "<div class=\"label\">Sentiment Analysis · " + scoreText +
           "</div><div class=\"card\"><p class=\"body\">" +
           escHtml(sentimentText.empty() ? fallback : sentimentText) + "</p>";
    if (summary.sentiment && summary.sentiment->distribution) {
        const auto& d = *summary.sentiment->distribution;
        out += "<p class=\"body\" style=\"margin-top:6px;\">Positive " +
               std::to_string(limited(d.positive)) + "% · Neutral " +
               std::to_string(limited(d.neutral)) + "% · Negative " +
               std::to_string(limited(d.negative)) + "%</p>";
    }
    out += "</div>";

    if (summary.key_insights) {
        const auto tags = nonBlankTexts(summary.key_insights->tags);
        std::string items;
        if (summary.key_insights->insights)
            for (const auto& item : *summary.key_insights->insights) {
                if (!item)
                    continue;
                const auto t = ascii::trim(item->title.value_or("")),
                           d = ascii::trim(item->detail.value_or(""));
                if (t.empty() && d.empty())
                    continue;
                items +=
                    "<li style=\"list-style:none;padding:6px 0;border-bottom:1px solid "
                    "#f3f4f6;\">";
                if (!t.empty())
                    items +=
                        "<div style=\"font-weight:600;color:#111827;font-size:12px;"
                        "line-height:1.4;\">" +
                        escHtml(t) + "</div>";
                if (!d.empty())
                    items += std::string(
                                 "<div style=\"color:#4b5563;font-size:12px;"
                                 "line-height:1.5;") +
                             (t.empty() ? "" : "margin-top:2px;") + "\">" + escHtml(d) + "</div>";
                items += "</li>";
            }
        if (!tags.empty() || !items.empty())
            out += std::string("<div style=\"margin-top:14px;\">") + kSmallLabel +
                   "Key Insights</div>" + kCard + pillRow(tags) +
                   "<ul style=\"margin:" + (tags.empty() ? "0" : "8px 0 0") + ";padding:0;\">" +
                   items + "</ul></div></div>";
    }

    if (!actionItems.empty()) {
        out += std::string("<div style=\"margin-top:14px;\">") + kSmallLabel + "Next Steps · " +
               std::to_string(actionItems.size()) + " items</div>" + kCard +
               "<ul style=\"margin:0;padding:0;list-style:none;\">";
        for (size_t i = 0; i < actionItems.size(); ++i)
            out +=
                "<li style=\"margin:0 0 6px 0;color:#1f2937;font-size:12px;line-height:1.5;\">"
                "<span style=\"color:#7c3aed;font-weight:700;margin-right:6px;\">" +
                std::to_string(i + 1) + ".</span>" + escHtml(actionItems[i]) + "</li>";
        out += "</ul></div></div>";
    }
    return out + "</body></html>";
}

std::string planResultHtml(const std::optional<graphql::CallAiInsights>& callPlan,
                           const std::optional<graphql::CallAiInsightsResultDetails>& planResult,
                           const std::optional<std::string>& templateName) {
    auto recap = ascii::trim(templateName.value_or(""));
    if (recap.empty())
        recap = "Your Plan";
    std::string out =
        head("Call Plan · " + recap,
             ".card{border:1px solid #e5e7eb;border-radius:10px;padding:16px;background:#fff;}"
             ".header{display:flex;align-items:center;gap:8px;}"
             ".pin{width:26px;height:26px;border-radius:7px;background:#f3f0ff;display:flex;"
             "align-items:center;justify-content:center;font-size:14px;flex-shrink:0;}"
             ".title{font-size:14px;font-weight:600;flex:1;}"
             ".pill{font-size:10px;padding:3px 8px;border-radius:12px;background:#eff6ff;"
             "color:#1d4ed8;border:1px solid #bfdbfe;}"
             ".subtitle{font-size:11px;color:#9ca3af;margin:6px 0 12px;}"
             "table{width:100%;border-collapse:collapse;}");
    out +=
        "<div class=\"card\"><div class=\"header\"><div class=\"pin\">📌</div><div "
        "class=\"title\">" +
        escHtml(recap) + "</div>";
    const auto callType = callPlan ? ascii::trim(callPlan->call_type.value_or("")) : std::string();
    if (!callType.empty())
        out += "<span class=\"pill\">📞 " + escHtml(callType) + "</span>";
    out +=
        "</div><div class=\"subtitle\">Created pre-call · Final coverage assessed by "
        "Zaderarid</div><table>";
    const auto noteOf = [&planResult](auto field) -> std::optional<std::string> {
        return planResult ? (*planResult).*field : std::nullopt;
    };
    if (callPlan) {
        out += goalRow("📣 TEACH", "#1d4ed8", callPlan->teach,
                       noteOf(&graphql::CallAiInsightsResultDetails::teach));
        out += goalRow("💡 LEARN", "#b45309", callPlan->learn,
                       noteOf(&graphql::CallAiInsightsResultDetails::learn));
        out += goalRow("✅ DESIRED OUTCOME", "#16a34a", callPlan->desired_outcome,
                       noteOf(&graphql::CallAiInsightsResultDetails::desired_outcome));
    }
    return out + "</table></div></body></html>";
}

}  // namespace vennari
