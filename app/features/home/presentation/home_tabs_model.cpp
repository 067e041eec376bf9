/*
 * Holds the fixed tabs of the bottom bar and turns the selected index and the unread counts into
 * list rows. A tab's position in kTabs is its index throughout, so reordering the table also means
 * changing dot() and the starting index in the constructor.
 */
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

bool dot(int row, const UnreadCounts& counts) {
    // CALLS reacts to either count: one voicemail and no call activity still gives row 1 a dot.
    // MESSAGES looks at unread messages alone.
    if (row == 1)
        return counts.callActivity >= 1 || counts.voicemail >= 1;
    if (row == 3)
        return counts.message > 0;
    return false;
}
}  // namespace

HomeTabsModel::HomeTabsModel(QObject* parent)
    : RowListModel({"label", "icon", "selected", "dot", "tabIndex"}, parent) {
    update(2, {});
}

void HomeTabsModel::update(int selected, const UnreadCounts& counts) {
    std::vector<Row> rows;
    for (int row = 0; row < int(kTabs.size()); ++row)
        rows.push_back({{"key", QString::fromLatin1(kTabs[size_t(row)].icon)},
                        {"label", QString::fromLatin1(kTabs[size_t(row)].label)},
                        {"icon", QString::fromLatin1(kTabs[size_t(row)].icon)},
                        {"selected", row == selected},
                        {"dot", dot(row, counts)},
                        {"tabIndex", row}});
    setRows(std::move(rows));
}

}  // namespace vennari
