// QML face of the call-summary settings page (CallSummarySettings): its three switches as a
// list model, drawn from CallSummaryBloc with the company's settings, the user's recording right
// and the plan's restrictions, and its Save. Reads the SettingsScope of its engine; without one
// it shows nothing. UI thread; owned by the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <memory>
#include <vector>

#include "app/components/row_list_model.h"
#include "app/core/state/owned_holder.h"
#include "app/features/settings/bloc/call_summary/call_summary_bloc.h"
#include "app/features/settings/presentation/settings_faces.h"

namespace vennari {

// One switch row as the page draws it.
struct CallSummaryRow {
    QString key;  // "callSummary", "autoGenerate", "sync"
    QString label;
    QString description;
    bool checked = false;
    bool dimmed = false;
    bool planRestricted = false;  // the plan lacks the row's feature
    QString restrictedLabel;
    bool operator==(const CallSummaryRow&) const = default;
};

class CallSummaryRowsModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        KeyRole = RowListModel::KeyRole,
        LabelRole = FirstRole,
        DescriptionRole,
        CheckedRole,
        DimmedRole,
        PlanRestrictedRole,
        RestrictedLabelRole
    };
    explicit CallSummaryRowsModel(QObject* parent = nullptr);
    void setRows(std::vector<CallSummaryRow> rows);
    const CallSummaryRow* find(const QString& key) const;

private:
    std::vector<CallSummaryRow> _switches;
};

class CallSummarySettingsFace : public vennari::SettingsPageFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallSummarySettings)
    Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)

public:
    explicit CallSummarySettingsFace(QObject* parent = nullptr);
    ~CallSummarySettingsFace() override;
    QAbstractListModel* rows() { return &_rows; }
    bool saveEnabled() const;
    bool saving() const;

    // A tap on a row's switch: ignored where the company has the setting off.
    Q_INVOKABLE void toggle(const QString& key);
    Q_INVOKABLE void save();

protected:
    void build(SettingsScope& scope) override;

private:
    void refresh();
    std::unique_ptr<call_summary_settings::CallSummarySettingsLocalDataSourceImpl> _local;
    std::unique_ptr<call_summary_settings::CallSummaryUserSettingsRepositoryImpl> _repository;
    std::unique_ptr<call_summary_settings::GetCallSummaryUserSettings> _useCase;
    OwnedHolder<call_summary_settings::CallSummaryBloc> _bloc;
    CallSummaryRowsModel _rows;
};

}  // namespace vennari
