// The face of the slide-up HISTORICAL SUMMARY panel that a live call's AI ASSIST control opens:
// the AI summaries of earlier calls with the call's contact or number, as the application shell
// fetched them (the scope keeps its last answer). UI thread; owned by the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <vector>

#include "app/components/row_list_model.h"
#include "app/core/state/scoped_face.h"
#include "app/entities/models/historical_summary.h"

namespace vennari::call_details {

class CallDetailsScope;

// One entry's lines: the date ("05 March 2026"), the local time and the agent
// ("3:05 pm | Alex Morgan"), and the summary; a date-time that cannot be read leaves its parts
// empty, a missing name is left out.
struct HistoricalSummaryLines {
    std::string date;
    std::string timeAndAgent;
    std::string summary;
};
HistoricalSummaryLines historicalSummaryLines(const HistoricalSummary& summary);

class HistoricalSummaryFace : public vennari::ScopedFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(HistoricalSummaryPanelFace)
    // Loading until the shell answers, then Ready; None while nothing was asked.
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* summaries READ summaries CONSTANT)
public:
    enum Status { None, Loading, Ready };
    Q_ENUM(Status)
    explicit HistoricalSummaryFace(QObject* parent = nullptr);
    bool available() const override { return _scope != nullptr; }
    ~HistoricalSummaryFace() override;
    void complete() override;

    Status status() const;
    int count() const { return _rows.count(); }
    QAbstractListModel* summaries() { return &_rows; }

private:
    void refresh();

    CallDetailsScope* _scope = nullptr;
    QMetaObject::Connection _changes;
    RowListModel _rows;
};

}  // namespace vennari::call_details
