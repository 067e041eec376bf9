// What the Copy and Export actions of an answer's card make of it: the text put on the
// clipboard, the file-name slug of its title, and the card as a standalone HTML page. Every text
// of the card goes through escHtml on the page; the only markup the page adds to the body is the
// bold of the reply's emphasis. Pure functions.
#pragma once

#include <string>
#include <string_view>

#include "app/features/assistant/domain/entities/ai_insight.h"

namespace vennari {

// What a card action's label asks for, the label compared trimmed and in any case: "copy";
// "export" or "download"; anything else does nothing.
enum class InsightCardAction { none, copy, exportPage };
InsightCardAction insightCardAction(std::string_view label);

// A key insight's mark with its colour and its tile's colour; the conversation shows the same
// mark on the same tone: "✓" positive on green, "!" action on amber, "→" neutral on blue.
struct KeyInsightMarker {
    const char* symbol;
    const char* colour;
    const char* background;
};
KeyInsightMarker keyInsightMarker(AiKeyInsightType type);

// The title in lower case, every run of characters other than a-z and 0-9 one "-", no "-" at
// either end; "card" when nothing is left.
std::string insightCardSlug(std::string_view title);

// The title, a line break and the body with its emphasis tags removed; pills, key insights and
// the meter are not copied.
std::string insightCardCopyText(const AiInsightCard& card);

// The card's page: header with the brand word, the title and the subtitle, then the meter, the
// key insights (else the body, emphasis in bold also across line breaks) and the pills.
std::string insightCardHtml(const AiInsightCard& card);

}  // namespace vennari
