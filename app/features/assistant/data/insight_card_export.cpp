#include "app/features/assistant/data/insight_card_export.h"

#include <algorithm>

#include "app/features/assistant/data/insights_html_export.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

constexpr std::string_view kOpen = "<strong>";
constexpr std::string_view kClose = "</strong>";

struct ToneColours {
    const char* background;
    const char* border;
    const char* text;
};

ToneColours coloursOf(AiInsightTone tone) {
    switch (tone) {
        case AiInsightTone::blue:
            return {"#eff6ff", "#bfdbfe", "#2563eb"};
        case AiInsightTone::green:
            return {"#f0fdf4", "#bbf7d0", "#16a34a"};
        case AiInsightTone::amber:
            return {"#fffbeb", "#fde68a", "#d97706"};
        case AiInsightTone::red:
            return {"#fef2f2", "#fecaca", "#dc2626"};
        case AiInsightTone::purple:
            break;
    }
    return {"#f3f0ff", "#ddd6fe", "#7c3aed"};
}

std::string withoutEmphasisTags(std::string text) {
    for (auto tag : {kOpen, kClose})
        for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at))
            text.erase(at, tag.size());
    return text;
}

// Escaped, each "<strong>" up to the next "</strong>" bold (across line breaks too), a lone
// tag left as text; then every line break a "<br>".
std::string bodyHtml(const std::string& detail) {
    std::string out;
    size_t at = 0;
    while (at < detail.size()) {
        const auto open = detail.find(kOpen, at);
        const auto close = open == std::string::npos ? std::string::npos
                                                     : detail.find(kClose, open + kOpen.size());
        if (close == std::string::npos) {
            out += escHtml(std::string_view(detail).substr(at));
            break;
        }
        out += escHtml(std::string_view(detail).substr(at, open - at));
        out += "<b style=\"color:#111827;\">" +
               escHtml(std::string_view(detail).substr(open + kOpen.size(),
                                                       close - open - kOpen.size())) +
               "</b>";
        at = close + kClose.size();
    }
    std::string broken;
    for (char c : out) {
        if (c == '\n')
            broken += "<br>";
        else if (c != '\r')
            broken += c;
    }
    return broken;
}

std::string meterHtml(const AiSentimentMeter& meter) {
    const auto value = std::clamp<int64_t>(meter.score, 0, 100);
    const auto label = ascii::trim(meter.label).empty() ? std::string("Positive") : meter.label;
    return "<div style=\"display:flex;align-items:center;gap:10px;margin-top:8px;\">"
           "<span style=\"font-size:11px;color:#9ca3af;\">Negative</span>"
           "<div style=\"flex:1;height:8px;background:#e5e7eb;border-radius:4px;"
           "overflow:hidden;\"><div style=\"width:" +
           std::to_string(value) +
           "%;height:100%;background:linear-gradient(90deg, #ef4444 0%, #f59e0b 40%, "
           "#10b981 100%);\"></div></div>"
           "<span style=\"font-size:12px;font-weight:700;color:#10b981;\">" +
           escHtml(label) + "</span></div>";
}

std::string keyInsightsHtml(const std::vector<AiKeyInsightItem>& items) {
    std::string out = "<ul style=\"list-style:none;padding:0;margin:8px 0 0;\">";
    for (const auto& item : items) {
        const auto marker = keyInsightMarker(item.type);
        out += std::string(
                   "<li style=\"display:flex;gap:8px;padding:6px 0;font-size:12px;"
                   "color:#374151;line-height:1.5;\"><span style=\"flex-shrink:0;width:20px;"
                   "height:20px;border-radius:6px;display:flex;align-items:center;"
                   "justify-content:center;font-size:11px;font-weight:700;background:") +
               marker.background + ";color:" + marker.colour + ";\">" + escHtml(marker.symbol) +
               "</span><span><b style=\"color:#111827;\">" + escHtml(item.title) + ":</b> " +
               escHtml(item.detail) + "</span></li>";
    }
    return out + "</ul>";
}

std::string pillsHtml(const std::vector<AiInsightPill>& pills) {
    std::string out = "<div style=\"display:flex;flex-wrap:wrap;gap:5px;margin-top:8px;\">";
    for (const auto& pill : pills) {
        const auto c = coloursOf(pill.tone);
        out += std::string(
                   "<span style=\"display:inline-block;padding:3px 8px;border-radius:12px;"
                   "font-size:10.5px;font-weight:500;background:") +
               c.background + ";color:" + c.text + ";border:1px solid " + c.border + ";\">" +
               escHtml(pill.label) + "</span>";
    }
    return out + "</div>";
}

}  // namespace

KeyInsightMarker keyInsightMarker(AiKeyInsightType type) {
    switch (type) {
        case AiKeyInsightType::positive:
            return {"✓", "#16a34a", "#dcfce7"};
        case AiKeyInsightType::action:
            return {"!", "#d97706", "#fef3c7"};
        case AiKeyInsightType::neutral:
            break;
    }
    return {"→", "#2563eb", "#dbeafe"};
}

InsightCardAction insightCardAction(std::string_view label) {
    std::string word = ascii::trim(std::string(label));
    std::transform(word.begin(), word.end(), word.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    if (word == "copy")
        return InsightCardAction::copy;
    if (word == "export" || word == "download")
        return InsightCardAction::exportPage;
    return InsightCardAction::none;
}

std::string insightCardSlug(std::string_view title) {
    std::string slug;
    bool dash = false;
    for (char c : title) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (dash && !slug.empty())
                slug += '-';
            dash = false;
            slug += c;
        } else {
            dash = true;
        }
    }
    return slug.empty() ? std::string("card") : slug;
}

std::string insightCardCopyText(const AiInsightCard& card) {
    return card.title + "\n" + withoutEmphasisTags(card.detail);
}

std::string insightCardHtml(const AiInsightCard& card) {
    const auto tone = coloursOf(card.tone);
    std::string page =
        "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
        escHtml(card.title) +
        "</title><style>"
        "body{font-family:-apple-system, BlinkMacSystemFont, \"Segoe UI\", Inter, sans-serif;"
        "color:#111827;max-width:720px;margin:32px auto;padding:0 16px;}"
        ".card{border:1px solid #e5e7eb;border-radius:10px;padding:16px;background:#fff;}"
        ".header{display:flex;align-items:center;gap:8px;}"
        ".pin{width:26px;height:26px;border-radius:7px;background:" +
        tone.background + ";color:" + tone.text +
        ";display:flex;align-items:center;justify-content:center;font-size:14px;"
        "font-weight:700;flex-shrink:0;}"
        ".title{font-size:14px;font-weight:600;flex:1;color:#111827;}"
        ".date{font-size:11px;color:#9ca3af;}"
        "</style></head><body><div class=\"card\"><div class=\"header\">"
        "<div class=\"pin\">Kestra</div><div class=\"title\">" +
        escHtml(card.title) + "</div>";
    if (!card.subtitle.empty())
        page += "<span class=\"date\">" + escHtml(card.subtitle) + "</span>";
    page += "</div>";
    if (card.sentimentMeter)
        page += meterHtml(*card.sentimentMeter);
    if (!card.keyInsights.empty())
        page += keyInsightsHtml(card.keyInsights);
    else if (!card.detail.empty())
        page += "<div style=\"font-size:12px;color:#4b5563;line-height:1.5;margin-top:6px;\">" +
                bodyHtml(card.detail) + "</div>";
    if (!card.pills.empty())
        page += pillsHtml(card.pills);
    return page + "</div></body></html>";
}

}  // namespace vennari
