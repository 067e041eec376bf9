#include "app/features/home/presentation/modal_buttons_model.h"

namespace vennari {

void ModalButtonsModel::show(const AppModalView& modal) {
    if (modal == _modal)
        return;
    beginResetModel();
    _modal = modal;
    endResetModel();
}

int ModalButtonsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !_modal ? 0 : int(_modal->buttons.size());
}

QVariant ModalButtonsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AppModalButton& button = _modal->buttons[size_t(index.row())];
    switch (role) {
        case LabelRole:
            return QString::fromStdString(button.label);
        case PrimaryRole:
            return button.primary;
        case AccessibleNameRole:
            return QString::fromStdString(button.accessibleName.empty() ? button.label
                                                                        : button.accessibleName);
        default:
            return {};
    }
}

QHash<int, QByteArray> ModalButtonsModel::roleNames() const {
    return {{LabelRole, "label"}, {PrimaryRole, "primary"}, {AccessibleNameRole, "accessibleName"}};
}

}  // namespace vennari
