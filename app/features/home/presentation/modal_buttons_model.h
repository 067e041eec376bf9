// The buttons of the modal the home screen's modal layer shows, for its button row. UI thread
// only; owned by the home screen's face.
#pragma once

#include <QAbstractListModel>

#include "app/bloc/app_modal.h"

namespace vennari {

class ModalButtonsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { LabelRole = Qt::UserRole + 1, PrimaryRole, AccessibleNameRole };
    using QAbstractListModel::QAbstractListModel;

    // The modal's buttons replace the shown ones (none: no buttons).
    void show(const AppModalView& modal);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    AppModalView _modal;
};

}  // namespace vennari
