// The buttons of the modal the home screen's modal layer shows, for its button row. UI thread
// only; owned by the home screen's face.
#pragma once

#include "app/bloc/app_modal.h"
#include "app/components/row_list_model.h"

namespace vennari {

class ModalButtonsModel : public RowListModel {
    Q_OBJECT
public:
    enum Role { LabelRole = FirstRole, PrimaryRole, AccessibleNameRole };
    explicit ModalButtonsModel(QObject* parent = nullptr);

    // The modal's buttons replace the shown ones (none: no buttons).
    void show(const AppModalView& modal);

private:
    AppModalView _modal;
};

}  // namespace vennari
