// The plug-in table as registration sees it: our two plug-ins first, in their order, each other
// component accounted for by a platform layer, and the deep-link plug-in handed the start link.
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>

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
