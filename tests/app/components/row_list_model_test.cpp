// The kit's list model under QAbstractItemModelTester: a new list, a changed row of the same
// list (no reset, so a view keeps its place through the live feed's ticks), rows appended by a
// load-more, a re-ordered list, and the one open row.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "app/components/row_list_model.h"

namespace vennari {
namespace {

RowListModel::Row row(const char* key, const char* title) {
    RowListModel::Row r;
    r["key"] = key;
    r["title"] = title;
    return r;
}

QString titleAt(const RowListModel& model, int i) {
    return model.data(model.index(i), model.roleNames().key("title")).toString();
}
bool expandedAt(const RowListModel& model, int i) {
    return model.data(model.index(i), model.roleNames().key("expanded")).toBool();
}

TEST(RowListModel, KeepsRowsWhereItCanAndResetsWhereItMust) {
    RowListModel model({"title"});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

    model.setRows({row("a", "A"), row("b", "B")});
    EXPECT_EQ(inserts.count(), 1) << "the first list is inserted";
    EXPECT_EQ(model.rowCount(), 2);

    model.setRows({row("a", "A"), row("b", "B2")});
    EXPECT_EQ(resets.count(), 0) << "the same keys change rows, not the list";
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(titleAt(model, 1), "B2");

    model.setRows({row("a", "A"), row("b", "B2"), row("c", "C")});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserts.count(), 2) << "a longer list with the same start appends";
    EXPECT_EQ(model.count(), 3);

    model.setRows({row("c", "C"), row("a", "A")});
    EXPECT_EQ(resets.count(), 1) << "another order or fewer rows reset";
    EXPECT_EQ(titleAt(model, 0), "C");
    model.setRows({});
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(RowListModel, OneRowIsOpenAtATime) {
    RowListModel model({"title"});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setRows({row("a", "A"), row("b", "B"), row("c", "C")});
    EXPECT_TRUE(model.toggle("a"));
    EXPECT_TRUE(expandedAt(model, 0));
    EXPECT_TRUE(model.toggle("c"));
    EXPECT_FALSE(expandedAt(model, 0)) << "opening a row closes the open one";
    EXPECT_TRUE(expandedAt(model, 2));
    EXPECT_FALSE(model.toggle("c")) << "tapping the open row closes it";
    EXPECT_FALSE(expandedAt(model, 2));
    ASSERT_NE(model.find("b"), nullptr);
    EXPECT_EQ(model.find("b")->value("title").toString(), "B");
    EXPECT_EQ(model.find("x"), nullptr);
}

}  // namespace
}  // namespace vennari
