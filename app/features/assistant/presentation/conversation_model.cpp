/*
 * Flattens one assistant exchange into the rows of a list model for QML. show() drops a state that
 * would draw the same as the last one, has itemsFor() build the items in reading order, then
 * replaces the whole list with them. A loaded insight gives its question, then for each group a
 * section row, the plan if there is one, and its cards. Card bodies and key insight lines leave
 * here as markup with their own text escaped, while other texts go out as they came.
 */
#include "app/features/assistant/presentation/conversation_model.h"

#include "app/features/assistant/data/insight_card_export.h"
#include "app/utils/ascii_text.h"

#include <QColor>
#include <QRegularExpression>
#include <QStringList>
#include <QVariantMap>

namespace vennari {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The index is the caller's running count of cards, not the position of the row in the list.
ConversationModel::Item cardRow(const AiInsightCard& card, int index) {
    ConversationModel::Item row;
    row.kind = AssistantRow::Card;
    row.title = q(card.title);
    row.subtitle = q(card.subtitle);
    row.body = ConversationModel::bodyMarkup(card.detail);
    row.tone = ConversationModel::toneName(card.tone);
    row.icon = q(card.icon);
    for (const auto& pill : card.pills)
        row.pills.push_back(
            QVariantMap{{QStringLiteral("label"), q(pill.label)},
                        {QStringLiteral("tone"), ConversationModel::toneName(pill.tone)}});
    // Without a meter the map stays empty.
    if (card.sentimentMeter)
        // The meter's description is often the card's body again: shown once.
        row.sentiment = {
            {QStringLiteral("score"), qlonglong(card.sentimentMeter->score)},
            {QStringLiteral("label"), q(card.sentimentMeter->label)},
            {QStringLiteral("description"), card.sentimentMeter->description == card.detail
                                                ? QString()
                                                : q(card.sentimentMeter->description)}};
    // The type is cast by number, so AssistantRow::InsightType must keep the same values as the
    // card's own type enum.
    for (const auto& item : card.keyInsights)
        row.keyInsights.push_back(QVariantMap{
            {QStringLiteral("type"), int(AssistantRow::InsightType(item.type))},
            {QStringLiteral("symbol"), QString::fromUtf8(keyInsightMarker(item.type).symbol)},
            {QStringLiteral("title"), q(item.title)},
            {QStringLiteral("detail"), q(item.detail)},
            // Escaped: only the title's bold is markup.
            {QStringLiteral("line"), QStringLiteral("<b>") + q(item.title).toHtmlEscaped() +
                                         QStringLiteral(":</b> ") +
                                         q(item.detail).toHtmlEscaped()}});
    // Only the actions the card can run are drawn: Copy, and Export (or Download).
    for (const auto& action : card.actions) {
        const auto kind = insightCardAction(action);
        if (kind == InsightCardAction::none)
            continue;
        // Whatever is neither copy nor none gets the download icon, so a new action kind would
        // show as a download until it is told apart here. The label keeps the card's own wording,
        // trimmed.
        const bool copies = kind == InsightCardAction::copy;
        row.actions.push_back(QVariantMap{
            {QStringLiteral("label"), q(ascii::trim(action))},
            {QStringLiteral("icon"), copies ? QStringLiteral("copy") : QStringLiteral("download")},
            {QStringLiteral("copies"), copies}});
    }
    row.trailing = card.timestampLabel ? q(*card.timestampLabel) : QString();
    row.cardIndex = index;
    return row;
}

// The tracker's mark of an item's status.
QString planMark(AiCallPlanStatus status) {
    // Pending leaves the switch and shares the final return with values outside the enumerators,
    // so an unknown status shows the open circle.
    switch (status) {
        case AiCallPlanStatus::covered:
            return QStringLiteral("✓");
        case AiCallPlanStatus::partial:
            return QStringLiteral("~");
        case AiCallPlanStatus::pending:
            break;
    }
    return QStringLiteral("○");
}

ConversationModel::Item planRow(const AiCallPlan& plan) {
    ConversationModel::Item row;
    row.kind = AssistantRow::Plan;
    row.title = q(plan.contactName);
    row.subtitle = q(plan.callType);
    row.coverage = int(plan.coverage);
    // The status is cast by number, so both status enums must keep the same values. fromRgba keeps
    // the alpha byte and HexArgb writes it first: 0x80FF0000 becomes "#80ff0000". The raw label
    // travels beside the display one.
    for (const auto& item : plan.items)
        row.planItems.push_back(QVariantMap{
            {QStringLiteral("label"), q(item.label)},
            {QStringLiteral("text"), q(item.text)},
            {QStringLiteral("status"), int(AssistantRow::PlanStatus(item.status))},
            {QStringLiteral("tag"), q(item.tagText)},
            {QStringLiteral("displayLabel"), ConversationModel::planItemLabel(item.label)},
            {QStringLiteral("mark"), planMark(item.status)},
            {QStringLiteral("color"), QColor::fromRgba(item.color).name(QColor::HexArgb)}});
    return row;
}

ConversationModel::Item textRow(AssistantRow::Kind kind, QString text) {
    ConversationModel::Item row;
    row.kind = kind;
    row.text = std::move(text);
    return row;
}

// What of a state the exchange shows: the prompt key (a staged chip) is not part of it.
bool sameExchange(const AiInsightsState& a, const AiInsightsState& b) {
    return a.kind == b.kind && a.prompt == b.prompt && a.insight == b.insight;
}

}  // namespace

// These names are the roles that show() fills by key. A new field has to be added to this list and
// to the row built there, under the same spelling.
ConversationModel::ConversationModel(QObject* parent)
    : RowListModel(
          {"kind", "text", "title", "subtitle", "body", "tone", "icon", "pills", "sentiment",
           "keyInsights", "actions", "trailing", "cardIndex", "planItems", "coverage"},
          parent) {}

QString ConversationModel::toneName(AiInsightTone tone) {
    // Purple has no return of its own: it breaks out to the last line, which also serves as the
    // fallback for a value outside the enumerators.
    switch (tone) {
        case AiInsightTone::blue:
            return QStringLiteral("blue");
        case AiInsightTone::green:
            return QStringLiteral("green");
        case AiInsightTone::amber:
            return QStringLiteral("amber");
        case AiInsightTone::red:
            return QStringLiteral("red");
        case AiInsightTone::purple:
            break;
    }
    return QStringLiteral("purple");
}

QString ConversationModel::bodyMarkup(const std::string& detail) {
    // Built once and shared by later calls. The lazy group ends at the nearest closing tag, so two
    // bold parts in one line stay apart instead of merging into one.
    static const QRegularExpression strong(QStringLiteral("<strong>(.*?)</strong>"));
    QStringList lines;
    // Splitting comes before matching, so a strong pair that spans a line break is not recognised
    // and its tags appear as escaped text.
    for (const auto& line : q(detail).split(QLatin1Char('\n'))) {
        QString out;
        // Marks the end of what has been copied. For "Hi " followed by Al in a strong pair and
        // "!", the match runs from 3 to 22 (8 + 2 + 9 characters), and the tail starts at 22.
        qsizetype at = 0;
        for (auto it = strong.globalMatch(line); it.hasNext();) {
            const auto match = it.next();
            // Each piece is escaped separately, before the bold tags are added; escaping the
            // finished line would turn those tags into visible text.
            out += line.mid(at, match.capturedStart() - at).toHtmlEscaped();
            out +=
                QStringLiteral("<b>") + match.captured(1).toHtmlEscaped() + QStringLiteral("</b>");
            at = match.capturedEnd();
        }
        // With no match the position is still 0, so this escapes the entire line.
        out += line.mid(at).toHtmlEscaped();
        lines.push_back(out);
    }
    return lines.join(QStringLiteral("<br>"));
}

std::vector<ConversationModel::Item> ConversationModel::itemsFor(const AiInsightsState& state) {
    std::vector<Item> rows;
    switch (state.kind) {
        case AiInsightsState::Kind::idle:
            break;
        case AiInsightsState::Kind::loading:
            rows.push_back(textRow(AssistantRow::Question, q(state.prompt)));
            rows.push_back(textRow(AssistantRow::Typing, {}));
            break;
        case AiInsightsState::Kind::error:
            // A failure shows the fixed question, not state.prompt. It is read as Latin-1 while
            // the notice is read as UTF-8, so characters beyond Latin-1 belong only in the notice.
            rows.push_back(textRow(AssistantRow::Question, QString::fromLatin1(kFailedQuestion)));
            rows.push_back(textRow(AssistantRow::Notice, QString::fromUtf8(kFailedNotice)));
            break;
        case AiInsightsState::Kind::loaded: {
            // A loaded state without an insight draws nothing, just like idle.
            if (!state.insight)
                break;
            rows.push_back(textRow(AssistantRow::Question, q(state.insight->prompt)));
            // Counts on across groups and only for cards: two cards in the first group get 0 and
            // 1, a plan in the second takes no number, and the card after it gets 2.
            int index = 0;
            for (const auto& group : state.insight->groups) {
                rows.push_back(textRow(AssistantRow::Section, q(group.title)));
                if (group.callPlan)
                    rows.push_back(planRow(*group.callPlan));
                for (const auto& card : group.cards)
                    rows.push_back(cardRow(card, index++));
            }
            break;
        }
    }
    return rows;
}

void ConversationModel::show(const AiInsightsState& state) {
    // Staging a chip changes only the prompt key; without this test it would reset the list and
    // redraw an unchanged exchange. Nothing is held before the first call, so that one always
    // draws.
    if (_shown && sameExchange(*_shown, state))
        return;
    _shown = state;
    std::vector<Row> rows;
    // Each row carries every role, whatever its kind; the roles a kind does not use keep the
    // defaults of Item.
    for (auto& item : itemsFor(state))
        rows.push_back({{"kind", int(item.kind)},
                        {"text", item.text},
                        {"title", item.title},
                        {"subtitle", item.subtitle},
                        {"body", item.body},
                        {"tone", item.tone},
                        {"icon", item.icon},
                        {"pills", item.pills},
                        {"sentiment", item.sentiment},
                        {"keyInsights", item.keyInsights},
                        {"actions", item.actions},
                        {"trailing", item.trailing},
                        {"cardIndex", item.cardIndex},
                        {"planItems", item.planItems},
                        {"coverage", item.coverage}});
    // Another exchange is drawn from its start.
    resetRows(std::move(rows));
}

// The whole label is compared in lower case, so "TEACH" matches but "Teach them" does not. Both
// outcome spellings give one caption, and an unmatched label returns with its own casing.
QString ConversationModel::planItemLabel(const std::string& label) {
    const QString lowered = q(label).toLower();
    if (lowered == QLatin1String("teach"))
        return QStringLiteral("📣 Teach");
    if (lowered == QLatin1String("learn"))
        return QStringLiteral("💡 Learn");
    if (lowered == QLatin1String("outcome") || lowered == QLatin1String("desired outcome"))
        return QStringLiteral("✅ Desired Outcome");
    return q(label);
}

}  // namespace vennari
