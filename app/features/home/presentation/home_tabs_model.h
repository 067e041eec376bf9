// The five bottom tabs as a list for the home screen's bar: label, icon, whether selected and
// whether the unread dot shows. UI thread only; owned by the home screen's face.
#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/bloc/app_state.h"
#include "app/components/row_list_model.h"

namespace vennari {

class HomeTabsModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS

public:
    enum Role { LabelRole = FirstRole, IconRole, SelectedRole, DotRole, IndexRole };

    explicit HomeTabsModel(QObject* parent = nullptr);

    // Redraws only the rows whose selection or dot changed.
    void update(int selected, const UnreadCounts& counts);
};

}  // namespace vennari
