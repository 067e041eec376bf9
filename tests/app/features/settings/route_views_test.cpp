// Every route of the route table has a page: its view is one of the sign-in family's screens,
// which the root view loads itself, or a QML file of this build that RouteViews names. Routes
// whose screens are still being built are listed below; the list only shrinks: a listed route
// that gains its view fails until it is taken off.
#include <gtest/gtest.h>

#include <QFile>
#include <set>
#include <string>

#include "app/core/navigation/route_table.h"
#include "app/features/home/presentation/route_views.h"

namespace vennari {
namespace {

// The root view's own sign-in pages.
const std::set<std::string> kRootViewPages = {"VennariApp", "LoginScreen", "LogoutScreen"};

TEST(RouteViews, EveryRouteHasAPage) {
    for (const auto& route : routeTable()) {
        const std::string view(route.view);
        const std::string path(route.path);
        if (kRootViewPages.count(view))
            continue;
        const auto source = RouteViewsFace::source(QString::fromStdString(view));
        ASSERT_FALSE(source.isEmpty())
            << path << " shows a placeholder: " << view << " has no view";
        // "qrc:/x" is the resource ":/x".
        EXPECT_TRUE(QFile::exists(source.mid(3)))
            << path << ": " << source.toStdString() << " is not in the build";
    }
}

}  // namespace
}  // namespace vennari
