// ConversationModel: the panel's one exchange as the conversation list draws it, one row per
// piece: the question bubble, then the typing indicator while the answer is on its way, or the
// answer's section labels, call plans and reply cards, or, when the answer failed, the notice.
// Texts from the service stay text: the only markup a row carries is the bold of a reply
// card's emphasis, built here over escaped text. UI thread only.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QVariantList>
#include <optional>
#include <string>
#include <vector>

#include "app/components/row_list_model.h"
#include "app/features/assistant/bloc/ai_insights_cubit.h"
#include "app/features/assistant/presentation/conversation_modes.h"

namespace vennari {

class ConversationModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        KindRole = FirstRole,  // an AssistantRow::Kind
        TextRole,              // question, section title or notice text
        TitleRole,
        SubtitleRole,
        BodyRole,  // styled text: escaped, with <b> only where the reply marked emphasis
        ToneRole,  // "purple", "blue", "green", "amber", "red"
        IconRole,
        PillsRole,        // [{label, tone}]
        SentimentRole,    // {score, label, description}, or empty
        KeyInsightsRole,  // [{type, symbol, title, detail, line}]; type: an
                          // AssistantRow::InsightType; line: styled, escaped
        ActionsRole,      // the card's runnable actions: [{label, icon, copies}]
        TrailingRole,     // the card's timestamp text
        CardIndexRole,    // the card's place across the answer, from 0; -1 for other rows
        PlanItemsRole,    // plan rows: [{label, text, status, tag}]; status: an
                          // AssistantRow::PlanStatus
        CoverageRole,     // plan rows: whole percent
    };

    struct Item {
        AssistantRow::Kind kind = AssistantRow::Question;
        QString text;
        QString title;
        QString subtitle;
        QString body;
        QString tone;
        QString icon;
        QVariantList pills;
        QVariantMap sentiment;
        QVariantList keyInsights;
        QVariantList actions;
        QString trailing;
        int cardIndex = -1;
        QVariantList planItems;
        int coverage = 0;
    };

    // Shown as the question when an answer failed, whatever was asked.
    static constexpr const char* kFailedQuestion = "Custom query";
    static constexpr const char* kFailedNotice =
        "Kestra is warming up. Try a prompt again in a moment.";

    explicit ConversationModel(QObject* parent = nullptr);

    // Redraws only when what the exchange shows changed: a new kind, another question while
    // loading, another answer; a staged chip alone changes nothing here.
    void show(const AiInsightsState& state);

    // The emphasis of a reply's body: "<strong>…</strong>" pairs on one line become bold; all
    // else, a lone tag included, is escaped text; line breaks stay breaks.
    static QString bodyMarkup(const std::string& detail);
    static QString toneName(AiInsightTone tone);
    // A call-plan item's label as the tracker shows it: the three plan parts get their badge
    // ("📣 Teach", "💡 Learn", "✅ Desired Outcome"), any other label stays as it is.
    static QString planItemLabel(const std::string& label);

private:
    static std::vector<Item> itemsFor(const AiInsightsState& state);
    std::optional<AiInsightsState> _shown;
};

}  // namespace vennari
