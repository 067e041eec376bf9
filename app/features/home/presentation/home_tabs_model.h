// The five bottom tabs as a list for the home screen's bar: label, icon, whether selected and
// whether the unread dot shows. UI thread only; owned by the home screen's face.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>

#include "app/bloc/app_state.h"

namespace vennari {

class HomeTabsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role { LabelRole = Qt::UserRole + 1, IconRole, SelectedRole, DotRole, IndexRole };

    explicit HomeTabsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Redraws only the rows whose selection or dot changed.
    void update(int selected, const UnreadCounts& counts);

private:
    bool dot(int row) const;
    int _selected = 2;
    UnreadCounts _counts;
};

}  // namespace vennari
