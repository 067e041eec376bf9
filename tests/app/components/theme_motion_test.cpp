// The kit Theme's durations under the view tests' harness: every one is zero while motion is
// instant (a duration left out of the switch would make tests wait on a real clock again), and
// each has its own length once a test turns animation back on.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QUrl>
#include <memory>
#include <vector>

#include "tests/support/quick_harness.h"

namespace vennari {
namespace {

TEST(ThemeMotion, EveryDurationIsInstantUnderTheHarnessAndItsOwnLengthWhenAnimated) {
    test::QuickHarness harness;
    QQmlComponent reader(&harness.engine());
    reader.setData("import QtQml\nimport Vennari.Kit\nQtObject { property QtObject theme: Theme }",
                   QUrl());
    std::unique_ptr<QObject> holder(reader.create());
    ASSERT_TRUE(holder) << reader.errorString().toStdString();
    auto* theme = holder->property("theme").value<QObject*>();
    ASSERT_NE(theme, nullptr);
    std::vector<QByteArray> durations;
    const QMetaObject* meta = theme->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        if (QByteArray name = meta->property(i).name(); name.startsWith("duration"))
            durations.push_back(name);
    ASSERT_GT(durations.size(), 20u);
    for (const auto& name : durations)
        EXPECT_EQ(theme->property(name.constData()).toInt(), 0) << name.constData();
    harness.setAnimated(true);
    for (const auto& name : durations)
        EXPECT_GT(theme->property(name.constData()).toInt(), 0) << name.constData();
    EXPECT_EQ(theme->property("durationPanel").toInt(), 300);
}

}  // namespace
}  // namespace vennari
