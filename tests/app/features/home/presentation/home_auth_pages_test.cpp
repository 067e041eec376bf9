// The sign-in family's pages hold the identity server's web view, so the real web engine runs
// here: these tests run with the end-to-end ones, as the other web-engine tests do (the engine's
// allocations are not the sanitizer build's to track).
#include <gtest/gtest.h>

#include <vector>

#include "tests/app/features/home/presentation/home_view.h"
#include "tests/support/qt_wait.h"
#include "tests/support/web_engine_ready.h"

namespace vennari {
namespace {

using test::HomeView;

// The sign-out page fades out over the page that comes after it, which is drawn under it from
// the first step; only then is it gone.
TEST(HomeScreenView, TheSignOutPageFadesOutOverWhatComesNext) {
    ASSERT_TRUE(test::kWebEngineReady);
    HomeView view;
    ASSERT_TRUE(view.load());
    view.scope().router().go("/logout");
    QQuickItem* host = view.item("authPageHost");
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(test::waitUntil([&] {
        return host->property("item").value<QQuickItem*>() != nullptr &&
               !view.item("shellRoot")->property("inMotion").toBool();
    }));
    EXPECT_EQ(host->opacity(), 1.0);
    std::vector<qreal> opacities;
    QObject::connect(host, &QQuickItem::opacityChanged, host,
                     [host, &opacities] { opacities.push_back(host->opacity()); });

    view.scope().router().go("/vuruzev");
    ASSERT_TRUE(test::waitUntil([&] { return view.item("homeScreen") != nullptr; }));
    EXPECT_NE(host->property("item").value<QQuickItem*>(), nullptr)
        << "the page stays while it fades";
    EXPECT_TRUE(view.item("shellHost")->isVisible()) << "the next page is drawn under it";
    EXPECT_TRUE(view.item("shellRoot")->property("inMotion").toBool());
    if (test::waitUntil([&] { return host->opacity() > 0.2 && host->opacity() < 0.8; }))
        view.harness().screenshot("signout_page_fading_out");
    ASSERT_TRUE(
        test::waitUntil([&] { return host->property("item").value<QQuickItem*>() == nullptr; }));
    EXPECT_FALSE(view.item("shellRoot")->property("inMotion").toBool());
    ASSERT_GE(opacities.size(), 2u);
    for (std::size_t i = 1; i + 1 < opacities.size(); ++i)
        EXPECT_LE(opacities[i], opacities[i - 1]) << "step " << i;
    EXPECT_EQ(host->opacity(), 1.0) << "ready for the next sign-in page";
}

}  // namespace
}  // namespace vennari
