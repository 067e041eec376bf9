// The kit's list model under QAbstractItemModelTester: a new list, a changed row of the same
// list (no reset, so a view keeps its place through the live feed's ticks), rows appended by a
// load-more, a re-ordered list, the block a chat's live message and its older pages change,
// and the one open row.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <functional>
#include <string>
#include <vector>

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
    model.setRows({row("a", "A")});
    model.resetRows({row("a", "A2")});
    EXPECT_EQ(resets.count(), 3) << "a list of other things starts over, whatever its keys";
    EXPECT_EQ(titleAt(model, 0), "A2");
}

// Each row as "key:title".
QStringList shown(const RowListModel& model) {
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i)
        out << model.data(model.index(i), RowListModel::KeyRole).toString() + ":" +
                   titleAt(model, i);
    return out;
}

TEST(RowListModel, ReplacesOnlyTheBlockThatChanged) {
    RowListModel model({"title"});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.replaceFront(0, {row("c", "C"), row("b", "B"), row("a", "A")});
    int inserted = 0, removed = 0, changed = 0, resets = 0, counts = 0;
    QObject::connect(
        &model, &QAbstractItemModel::rowsInserted,
        [&](const QModelIndex&, int first, int last) { inserted += last - first + 1; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &RowListModel::countChanged, [&] { ++counts; });
    struct Step {
        const char* name;
        size_t count;  // how many leading rows are replaced; all when npos
        std::vector<RowListModel::Row> rows;
        QStringList shown;  // "key:title"
        int inserted, removed, changed;
    };
    const size_t all = std::string::npos;
    const Step steps[] = {
        {"a row at each end and one edited in between",
         all,
         {row("d", "D"), row("c", "C"), row("b", "B2"), row("a", "A"), row("z", "Z")},
         {"d:D", "c:C", "b:B2", "a:A", "z:Z"},
         2,
         0,
         1},
        {"a row taken out of the middle",
         all,
         {row("d", "D"), row("c", "C"), row("a", "A"), row("z", "Z")},
         {"d:D", "c:C", "a:A", "z:Z"},
         0,
         1,
         0},
        {"only the leading rows replaced: the rest stays",
         2,
         {row("e", "E")},
         {"e:E", "a:A", "z:Z"},
         1,
         2,
         0},
        {"another order: removed and inserted, not reset",
         all,
         {row("z", "Z"), row("a", "A"), row("e", "E")},
         {"z:Z", "a:A", "e:E"},
         3,
         3,
         0},
        {"the same list",
         all,
         {row("z", "Z"), row("a", "A"), row("e", "E")},
         {"z:Z", "a:A", "e:E"},
         0,
         0,
         0},
        {"emptied", all, {}, {}, 0, 3, 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        inserted = removed = changed = counts = 0;
        const int before = model.count();
        model.replaceFront(step.count == all ? size_t(model.count()) : step.count, step.rows);
        EXPECT_EQ(shown(model), step.shown);
        EXPECT_EQ(inserted, step.inserted);
        EXPECT_EQ(removed, step.removed);
        EXPECT_EQ(changed, step.changed);
        EXPECT_EQ(counts, before == model.count() ? 0 : 1);
    }
    EXPECT_EQ(resets, 0);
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

TEST(RowListModel, RecordAtGivesTheRowsRecordAndNoneOutsideTheList) {
    const std::vector<std::string> records{"first", "second"};
    const struct {
        int row;
        const std::string* expected;
    } cases[] = {{0, &records[0]}, {1, &records[1]}, {2, nullptr}, {-1, nullptr}, {99, nullptr}};
    for (const auto& c : cases)
        EXPECT_EQ(recordAt(records, c.row), c.expected) << "row " << c.row;
    EXPECT_EQ(recordAt(std::vector<std::string>{}, 0), nullptr);
}

}  // namespace
}  // namespace vennari
