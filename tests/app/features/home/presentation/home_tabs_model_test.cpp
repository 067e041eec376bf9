// The bottom tabs as a list model: labels in tab order, the selection, and the dots, which
// follow the counters of the tab they belong to.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "app/features/home/presentation/home_tabs_model.h"
#include "app/features/home/presentation/modal_buttons_model.h"

namespace vennari {
namespace {

bool dot(const HomeTabsModel& model, int row) {
    return model.data(model.index(row), HomeTabsModel::DotRole).toBool();
}

TEST(HomeTabsModel, LabelsSelectionAndDots) {
    HomeTabsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.data(model.index(0), HomeTabsModel::LabelRole), "CONTACTS");
    EXPECT_EQ(model.data(model.index(4), HomeTabsModel::LabelRole), "CAMPAIGNS");
    EXPECT_TRUE(model.data(model.index(2), HomeTabsModel::SelectedRole).toBool());

    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.update(2, UnreadCounts{0, 0, 1});  // one unseen missed call
    EXPECT_TRUE(dot(model, 1));
    EXPECT_FALSE(dot(model, 3));
    EXPECT_EQ(changes.count(), 1) << "only the calls row changed";

    model.update(3, UnreadCounts{1, 2, 0});  // voicemail and messages
    EXPECT_TRUE(dot(model, 1));
    EXPECT_TRUE(dot(model, 3));
    EXPECT_TRUE(model.data(model.index(3), HomeTabsModel::SelectedRole).toBool());
    for (int row : {0, 2, 4})
        EXPECT_FALSE(dot(model, row)) << row;
}

// The modal's buttons in their order, the accessible name falling back to the label; a new
// modal replaces them, none leaves no buttons.
TEST(ModalButtonsModel, TheShownModalsButtons) {
    ModalButtonsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    model.show(AppModal::alert(
        "", "Delete?",
        {{.label = "Delete", .primary = true, .accessibleName = "Modal delete button"},
         {.label = "Cancel"}}));
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.data(model.index(0), ModalButtonsModel::LabelRole), "Delete");
    EXPECT_TRUE(model.data(model.index(0), ModalButtonsModel::PrimaryRole).toBool());
    EXPECT_EQ(model.data(model.index(0), ModalButtonsModel::AccessibleNameRole),
              "Modal delete button");
    EXPECT_EQ(model.data(model.index(1), ModalButtonsModel::AccessibleNameRole), "Cancel");
    EXPECT_FALSE(model.data(model.index(1), ModalButtonsModel::PrimaryRole).toBool());
    model.show(AppModal::alert("Access denied", "No.", {{.label = "OK"}}));
    EXPECT_EQ(model.rowCount(), 1);
    model.show(nullptr);
    EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace vennari
