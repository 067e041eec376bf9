// The modes of the assistant conversation's rows: QML compares a row's `kind`, a key insight's
// `type` and a plan item's `status` with AssistantRow.Card, AssistantRow.InsightAction,
// AssistantRow.PlanCovered and so on.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace vennari::AssistantRow {
Q_NAMESPACE
QML_NAMED_ELEMENT(AssistantRow)

// The question bubble, the typing indicator, a section label, a reply card, a call plan, or the
// notice of a failed answer.
enum Kind { Question, Typing, Section, Card, Plan, Notice };
Q_ENUM_NS(Kind)

// A reply card's key insight: its tone and symbol follow.
enum InsightType { InsightPositive, InsightAction, InsightNeutral };
Q_ENUM_NS(InsightType)

// How far the call has covered a plan item.
enum PlanStatus { PlanCovered, PlanPartial, PlanPending };
Q_ENUM_NS(PlanStatus)

}  // namespace vennari::AssistantRow
