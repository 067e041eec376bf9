#include "app/features/home/presentation/home_tabs_model.h"

#include <array>

namespace vennari {
namespace {
struct Tab {
    const char* label;
    const char* icon;
};
constexpr std::array<Tab, 5> kTabs = {{{"CONTACTS", "contacts"},
                                       {"CALLS", "calls"},
                                       {"KEYPAD", "keypad"},
                                       {"MESSAGES", "messages"},
                                       {"CAMPAIGNS", "campaigns"}}};
}  // namespace

HomeTabsModel::HomeTabsModel(QObject* parent) : QAbstractListModel(parent) {}

int HomeTabsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(kTabs.size());
}

bool HomeTabsModel::dot(int row) const {
    if (row == 1)
        return _counts.callActivity >= 1 || _counts.voicemail >= 1;
    if (row == 3)
        return _counts.message > 0;
    return false;
}

QVariant HomeTabsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    int row = index.row();
    switch (role) {
        case LabelRole:
        case Qt::DisplayRole:
            return QString::fromLatin1(kTabs[row].label);
        case IconRole:
            return QString::fromLatin1(kTabs[row].icon);
        case SelectedRole:
            return row == _selected;
        case DotRole:
            return dot(row);
        case IndexRole:
            return row;
        default:
            return {};
    }
}

QHash<int, QByteArray> HomeTabsModel::roleNames() const {
    return {{LabelRole, "label"},
            {IconRole, "icon"},
            {SelectedRole, "selected"},
            {DotRole, "dot"},
            {IndexRole, "tabIndex"}};
}

void HomeTabsModel::update(int selected, const UnreadCounts& counts) {
    std::array<bool, 5> before{};
    for (int row = 0; row < 5; ++row)
        before[row] = row == _selected;
    std::array<bool, 5> dotsBefore{};
    for (int row = 0; row < 5; ++row)
        dotsBefore[row] = dot(row);
    _selected = selected;
    _counts = counts;
    for (int row = 0; row < 5; ++row)
        if (before[row] != (row == _selected) || dotsBefore[row] != dot(row))
            Q_EMIT dataChanged(index(row), index(row), {SelectedRole, DotRole});
}

}  // namespace vennari
