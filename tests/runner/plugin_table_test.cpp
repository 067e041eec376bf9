// The plug-in table as registration sees it: our two plug-ins first, in their order, each other
// component accounted for by a platform layer that exists in this tree, and the deep-link
// plug-in handed the start link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "platform/channels/binary_messenger.h"
#include "platform/channels/method_channel.h"
#include "platform/deep_links/deep_links.h"
#include "platform/embedder/engine.h"
#include "runner/plugin_registrant.h"

namespace vennari::runner {
namespace {

TEST(PluginTable, EveryComponentIsEitherRegisteredOrNamesTheLayerThatDoesItsJob) {
    const auto table = nativePluginTable();
    ASSERT_EQ(table.size(), 20u);
    EXPECT_STREQ(table[0].registrarName, platform::kDeepLinkRegistrarName);
    EXPECT_STREQ(table[1].registrarName, "VennariKitPlugin");
    std::set<std::string> names;
    for (const auto& entry : table) {
        EXPECT_EQ(entry.registerWith != nullptr, entry.registrarName != nullptr) << entry.component;
        EXPECT_NE(entry.registerWith != nullptr, entry.doneBy != nullptr) << entry.component;
        if (entry.registrarName) {
            EXPECT_TRUE(names.insert(entry.registrarName).second) << "registered twice";
        }
    }
}

// Components whose layer is still being built; the list only shrinks: a listed component that
// gains its layer fails until it is taken off.
const std::set<std::string> kLayerNotBuiltYet = {};

TEST(PluginTable, EveryLayerNamedIsInTheTree) {
    const char* source = std::getenv("VENNARI_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::filesystem::path root = source;
    for (const auto& entry : nativePluginTable()) {
        if (!entry.doneBy)
            continue;
        const std::string_view doneBy = entry.doneBy;
        const bool notBuilt = doneBy.find("not built") != std::string_view::npos;
        if (kLayerNotBuiltYet.count(entry.component)) {
            EXPECT_TRUE(notBuilt) << entry.component << " has its layer now: take it off the list";
            continue;
        }
        EXPECT_FALSE(notBuilt) << entry.component << ": " << doneBy;
        // A layer named by its folder must be there; the others name the toolkit's own parts.
        const auto folder = doneBy.substr(0, doneBy.find(' '));
        if (folder.starts_with("platform/") || folder.starts_with("app/")) {
            EXPECT_TRUE(std::filesystem::is_directory(root / folder))
                << entry.component << ": " << folder;
        }
    }
}

TEST(PluginTable, RegistrationHandsTheStartLinkToTheDeepLinkPlugin) {
    std::deque<embedder::Engine::Task> tasks;
    embedder::Engine engine([&](embedder::Engine::Task task) { tasks.push_back(std::move(task)); });
    PluginContext context;
    context.startLink = "vennari://missed_calls";
    registerNativePlugins(engine, context);
    ASSERT_NE(context.deepLinks, nullptr);

    channels::EmbedderMessenger app(engine.messenger());
    platform::DeepLinkReceiver receiver(&app);
    std::vector<std::string> links;
    receiver.listen([&](const std::string& link) { links.push_back(link); });
    for (int i = 0; i < 100 && !tasks.empty(); ++i) {
        auto task = std::move(tasks.front());
        tasks.pop_front();
        task();
    }
    EXPECT_EQ(links, std::vector<std::string>{"vennari://missed_calls"});
}

}  // namespace
}  // namespace vennari::runner
