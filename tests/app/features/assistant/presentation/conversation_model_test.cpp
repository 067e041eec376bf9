// The conversation list: the rows of each exchange state, under the model tester; a staged
// chip redraws nothing; the service's texts stay text, with only the reply's emphasis bold.
#include "app/features/assistant/presentation/conversation_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <vector>

#include "tests/app/features/assistant/presentation/assistant_fakes.h"

namespace vennari {
namespace {

using Kind = AiInsightsState::Kind;

using Rows = std::vector<int>;

Rows kinds(const ConversationModel& model) {
    Rows out;
    for (int i = 0; i < model.rowCount(); ++i)
        out.push_back(model.data(model.index(i), ConversationModel::KindRole).toInt());
    return out;
}

QVariant at(const ConversationModel& model, int row, int role) {
    return model.data(model.index(row), role);
}

TEST(ConversationModel, EachExchangeStateHasItsRows) {
    ConversationModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.show({});
    EXPECT_TRUE(kinds(model).empty()) << "idle: nothing yet";

    model.show({Kind::loading, "summary", "Summarise", std::nullopt, {}});
    EXPECT_EQ(kinds(model), (Rows{AssistantRow::Question, AssistantRow::Typing}));
    EXPECT_EQ(at(model, 0, ConversationModel::TextRole), "Summarise");

    model.show({Kind::error, "summary", {}, std::nullopt, kAssistantFailedMessage});
    EXPECT_EQ(kinds(model), (Rows{AssistantRow::Question, AssistantRow::Notice}));
    EXPECT_EQ(at(model, 0, ConversationModel::TextRole), "Custom query")
        << "a failed answer shows no question of its own, and no invented answer";
    EXPECT_EQ(at(model, 1, ConversationModel::TextRole),
              "Kestra is warming up. Try a prompt again in a moment.");

    model.show({Kind::loaded, "summary", {}, test::everyCardKind(), {}});
    using namespace AssistantRow;
    EXPECT_EQ(kinds(model),
              (Rows{Question, Section, Card, Card, Section, Plan, Card, Section, Card}));
    EXPECT_EQ(at(model, 0, ConversationModel::TextRole),
              "Give me a complete summary of all conversations with this contact");
    // Cards are counted across the groups, for their entrance one after another.
    EXPECT_EQ(at(model, 2, ConversationModel::CardIndexRole), 0);
    EXPECT_EQ(at(model, 6, ConversationModel::CardIndexRole), 2);
    EXPECT_EQ(at(model, 8, ConversationModel::CardIndexRole), 3);
    EXPECT_EQ(at(model, 5, ConversationModel::CoverageRole), 50);
    EXPECT_EQ(at(model, 5, ConversationModel::PlanItemsRole).toList().size(), 3);
    const auto sentiment = at(model, 3, ConversationModel::SentimentRole).toMap();
    EXPECT_EQ(sentiment.value("score").toInt(), 72);
    EXPECT_EQ(sentiment.value("label").toString(), "Positive");
    const auto pills = at(model, 2, ConversationModel::PillsRole).toList();
    ASSERT_EQ(pills.size(), 2);
    EXPECT_EQ(pills[0].toMap().value("tone").toString(), "blue");
    const auto insights = at(model, 6, ConversationModel::KeyInsightsRole).toList();
    ASSERT_EQ(insights.size(), 3);
    EXPECT_EQ(insights[1].toMap().value("symbol").toString(), "!");
    const int types[] = {InsightPositive, InsightAction, InsightNeutral};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(insights[i].toMap().value("type").toInt(), types[i]) << i;
    EXPECT_EQ(insights[0].toMap().value("line").toString(), "<b>Budget:</b> Approved for Q1");

    AiInsight empty{"custom", "Anything?", {}};
    model.show({Kind::loaded, std::nullopt, {}, empty, {}});
    EXPECT_EQ(kinds(model), (Rows{AssistantRow::Question})) << "an answer without groups";
}

TEST(ConversationModel, OnlyAChangedExchangeRedraws) {
    ConversationModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const AiInsightsState loading{Kind::loading, "summary", "Summarise", std::nullopt, {}};
    model.show(loading);
    auto sameQuestion = loading;
    sameQuestion.promptKey = std::nullopt;
    model.show(sameQuestion);
    EXPECT_EQ(resets.count(), 1) << "the same question loading again, chip or not";
    model.show({Kind::loading, std::nullopt, "Another", std::nullopt, {}});
    EXPECT_EQ(resets.count(), 2);

    const AiInsightsState loaded{Kind::loaded, "summary", {}, test::everyCardKind(), {}};
    model.show(loaded);
    auto staged = loaded;
    staged.promptKey = "activity";
    model.show(staged);
    EXPECT_EQ(resets.count(), 3) << "staging a chip leaves the answer as drawn";
}

TEST(ConversationModel, ServiceTextsStayTextWithOnlyTheirEmphasisBold) {
    struct Case {
        std::string detail;
        QString markup;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a <strong>b</strong> c <strong>d</strong>", "a <b>b</b> c <b>d</b>"},
        {"<strong>x</strong><strong>y</strong>", "<b>x</b><b>y</b>"},
        {"a lone <strong> tag", "a lone &lt;strong&gt; tag"},
        // A pair split by a line break is no emphasis: both tags stay visible.
        {"<strong>one\ntwo</strong>", "&lt;strong&gt;one<br>two&lt;/strong&gt;"},
        {"<strong><i>in</i></strong>", "<b>&lt;i&gt;in&lt;/i&gt;</b>"},
        {"<img src=x onerror=alert(1)> & \"q\"",
         "&lt;img src=x onerror=alert(1)&gt; &amp; &quot;q&quot;"},
        {"<STRONG>case</STRONG>", "&lt;STRONG&gt;case&lt;/STRONG&gt;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConversationModel::bodyMarkup(c.detail), c.markup) << c.detail;

    ConversationModel model;
    model.show({Kind::loaded, "summary", {}, test::everyCardKind(), {}});
    EXPECT_EQ(at(model, 8, ConversationModel::TitleRole), "<b>Not bold</b> <img src=x>")
        << "the view draws titles as plain text";
    EXPECT_EQ(at(model, 8, ConversationModel::BodyRole),
              "&lt;a href=&quot;https://example.com&quot;&gt;no link&lt;/a&gt; &amp; "
              "&lt;i&gt;no italics&lt;/i&gt;");
}

// The tracker's rows: each item's status mark, its label with the plan part's badge, and its
// colour as the view draws it.
TEST(ConversationModel, PlanRowsCarryTheTrackersMarksAndLabels) {
    ConversationModel model;
    auto insight = test::everyCardKind();
    model.show({Kind::loaded, "plan", {}, insight, {}});
    const auto items = at(model, 5, ConversationModel::PlanItemsRole).toList();
    ASSERT_EQ(items.size(), 3);
    const QStringList marks{"✓", "~", "○"};
    const int statuses[] = {AssistantRow::PlanCovered, AssistantRow::PlanPartial,
                            AssistantRow::PlanPending};
    const QStringList labels{"📣 Teach", "💡 Learn", "✅ Desired Outcome"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(items[i].toMap().value("mark").toString(), marks[i]) << i;
        EXPECT_EQ(items[i].toMap().value("status").toInt(), statuses[i]) << i;
        EXPECT_EQ(items[i].toMap().value("displayLabel").toString(), labels[i]) << i;
    }
    EXPECT_EQ(items[0].toMap().value("color").toString(), "#ff2563eb") << "as the reply gave it";

    const std::pair<std::string, QString> cases[] = {
        {"teach", "📣 Teach"},
        {"LEARN", "💡 Learn"},
        {"Outcome", "✅ Desired Outcome"},
        {"desired OUTCOME", "✅ Desired Outcome"},
        {"Budget", "Budget"},
        {"desired  outcome", "desired  outcome"},
        {"", ""},
    };
    for (const auto& [label, shown] : cases)
        EXPECT_EQ(ConversationModel::planItemLabel(label), shown) << label;
}

}  // namespace
}  // namespace vennari
