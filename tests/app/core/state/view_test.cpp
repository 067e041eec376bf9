/*
 * Loads a QML counter view in a harness, clicks its button twice and checks that the label follows
 * the state.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

// Stays outside the namespaces, since it names a global function.
void qml_register_types_Vennari_Test_State();

namespace vennari::test {
namespace {

TEST(StateHolderFaceView, AClickSendsTheCallAndTheViewRedrawsFromTheNewState) {
    // Registration comes before the load, which needs the types.
    qml_register_types_Vennari_Test_State();
    QuickHarness harness;
    ASSERT_TRUE(harness.load(QUrl("qrc:/qt/qml/Vennari/Test/State/CounterView.qml"), {400, 300}));
    auto* label = harness.find("countLabel");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->property("text").toString(), "Count: 0");
    ASSERT_TRUE(harness.click("incrementButton"));
    ASSERT_TRUE(harness.click("incrementButton"));
    // The redraw may follow the click later, so the label is polled.
    EXPECT_TRUE(waitUntil([&] { return label->property("text").toString() == "Count: 2"; }));
    EXPECT_TRUE(QFile::exists(harness.screenshot("state_holder_counter")));
}

}  // namespace
}  // namespace vennari::test
