/*
 * Turns the buttons of the current modal into list rows, one per button in the same order, or none
 * without a modal.
 */
#include "app/features/home/presentation/modal_buttons_model.h"

namespace vennari {

ModalButtonsModel::ModalButtonsModel(QObject* parent)
    : RowListModel({"label", "primary", "accessibleName"}, parent) {}

void ModalButtonsModel::show(const AppModalView& modal) {
    // The same modal arriving again leaves the rows alone, so the button row is not reset for
    // nothing.
    if (modal == _modal)
        return;
    _modal = modal;
    std::vector<Row> rows;
    if (_modal)
        for (const AppModalButton& button : _modal->buttons) {
            const auto label = QString::fromStdString(button.label);
            rows.push_back(
                {{"label", label},
                 {"primary", button.primary},
                 {"accessibleName", button.accessibleName.empty()
                                        ? label
                                        : QString::fromStdString(button.accessibleName)}});
        }
    resetRows(std::move(rows));
}

}  // namespace vennari
