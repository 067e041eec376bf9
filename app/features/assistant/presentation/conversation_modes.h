// The modes of the assistant conversation's rows: QML compares a row's `kind`, a key insight's
// `type` and a plan item's `status` with AssistantRow.Card, AssistantRow.InsightAction,
// AssistantRow.PlanCovered and so on.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "app/features/assistant/domain/entities/ai_insight.h"

namespace vennari::AssistantRow {
Q_NAMESPACE
QML_NAMED_ELEMENT(AssistantRow)

// The question bubble, the typing indicator, a section label, a reply card, a call plan, or the
// notice of a failed answer.
enum Kind { Question, Typing, Section, Card, Plan, Notice };
Q_ENUM_NS(Kind)

// A reply card's key insight: its tone and symbol follow. The insight's own type, as the view
// names it.
enum InsightType {
    InsightPositive = int(AiKeyInsightType::positive),
    InsightAction = int(AiKeyInsightType::action),
    InsightNeutral = int(AiKeyInsightType::neutral)
};
Q_ENUM_NS(InsightType)

// How far the call has covered a plan item: the item's own status, as the view names it.
enum PlanStatus {
    PlanCovered = int(AiCallPlanStatus::covered),
    PlanPartial = int(AiCallPlanStatus::partial),
    PlanPending = int(AiCallPlanStatus::pending)
};
Q_ENUM_NS(PlanStatus)

}  // namespace vennari::AssistantRow
