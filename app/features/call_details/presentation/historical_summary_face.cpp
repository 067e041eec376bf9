#include "app/features/call_details/presentation/historical_summary_face.h"

#include <QQmlEngine>

#include "app/components/row_list_model.h"
#include "app/features/call_details/presentation/call_details_scope.h"
#include "app/utils/formatter.h"

namespace vennari::call_details {
HistoricalSummaryLines historicalSummaryLines(const HistoricalSummary& summary) {
    HistoricalSummaryLines lines;
    const std::string& at = summary.createdAt == "null" ? std::string() : summary.createdAt;
    std::string time;
    try {
        lines.date = Formatter::dateFormatWithDateMonthYear(at);
        time = Formatter::timeFormat12h(at);
    } catch (const FormatError&) {
        lines.date.clear();
        time.clear();
    }
    const std::string agent = summary.agent ? summary.agent->fullName() : std::string();
    lines.timeAndAgent = time;
    if (!agent.empty())
        lines.timeAndAgent += (time.empty() ? "| " : " | ") + agent;
    lines.summary = summary.summary.value_or("");
    return lines;
}

HistoricalSummaryFace::HistoricalSummaryFace(QObject* parent)
    : ScopedFace(parent), _rows({"date", "timeAndAgent", "summary"}) {}

HistoricalSummaryFace::~HistoricalSummaryFace() {
    QObject::disconnect(_changes);
}

void HistoricalSummaryFace::complete() {
    _scope = engineScope<CallDetailsScope>();
    if (_scope)
        _changes = connect(_scope, &CallDetailsScope::summariesChanged, this,
                           &HistoricalSummaryFace::refresh);
    refresh();
}

HistoricalSummaryFace::Status HistoricalSummaryFace::status() const {
    if (!_scope)
        return None;
    switch (_scope->summariesStatus()) {
        case CallDetailsScope::SummariesStatus::loading:
            return Loading;
        case CallDetailsScope::SummariesStatus::loaded:
            return Ready;
        case CallDetailsScope::SummariesStatus::none:
            break;
    }
    return None;
}

void HistoricalSummaryFace::refresh() {
    std::vector<RowListModel::Row> rows;
    if (_scope && _scope->summariesStatus() == CallDetailsScope::SummariesStatus::loaded) {
        int index = 0;
        for (const auto& summary : _scope->summaries()) {
            const auto lines = historicalSummaryLines(summary);
            RowListModel::Row row;
            row.insert("key", QString::number(index++));
            row.insert("date", QString::fromStdString(lines.date));
            row.insert("timeAndAgent", QString::fromStdString(lines.timeAndAgent));
            row.insert("summary", QString::fromStdString(lines.summary));
            rows.push_back(std::move(row));
        }
    }
    _rows.setRows(std::move(rows));
    Q_EMIT stateChanged();
}

}  // namespace vennari::call_details
