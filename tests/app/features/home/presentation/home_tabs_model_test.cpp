// The bottom tabs as a list model: labels in tab order, the selection, and the dots, which
// follow the counters of the tab they belong to.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "app/features/home/presentation/home_tabs_model.h"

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

}  // namespace
}  // namespace vennari
