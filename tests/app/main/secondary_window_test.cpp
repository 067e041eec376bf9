// The arguments of a secondary window and what it shows for them.
#include <gtest/gtest.h>

#include <ostream>

#include "app/main/secondary_window.h"

namespace vennari {
namespace {

using Kind = SecondaryWindow::Kind;

struct WindowCase {
    const char* name;
    std::vector<std::string> arguments;
    Kind kind;
    const char* unknownText;
    const char* filePath;
};

void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.name;
}

class SecondaryWindows : public ::testing::TestWithParam<WindowCase> {};

TEST_P(SecondaryWindows, KindAndTexts) {
    const auto& c = GetParam();
    ASSERT_TRUE(isSecondaryWindowStart(c.arguments));
    auto window = parseSecondaryWindow(c.arguments);
    EXPECT_EQ(window.windowId, 3);
    EXPECT_EQ(window.kind, c.kind);
    EXPECT_EQ(window.unknownText, c.unknownText);
    EXPECT_EQ(window.filePath, c.filePath);
    EXPECT_EQ(window.initialContent, "");
    EXPECT_EQ(window.logLevel, "");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, SecondaryWindows,
    ::testing::Values(
        WindowCase{
            "EmptyJson", {"multi_window", "3", ""}, Kind::Unknown, "Unknown window type: null", ""},
        WindowCase{
            "AppLogViewerWithOnlyAPath",
            {"multi_window", "3", R"({"type":"improved_app_log_viewer","filePath":"/l/APP_1"})"},
            Kind::AppLogViewer,
            "",
            "/l/APP_1"},
        WindowCase{"SipLogViewer",
                   {"multi_window", "3", R"({"type":"improved_log_viewer"})"},
                   Kind::SipLogViewer,
                   "",
                   ""},
        WindowCase{"OtherType",
                   {"multi_window", "3", R"({"type":"chart"})"},
                   Kind::Unknown,
                   "Unknown window type: chart",
                   ""},
        WindowCase{"UnreadableJson",
                   {"multi_window", "3", "{not json"},
                   Kind::Unknown,
                   "Unknown window type: null",
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SecondaryWindows, OnlyTheFirstArgumentDecides) {
    EXPECT_FALSE(isSecondaryWindowStart({}));
    EXPECT_FALSE(isSecondaryWindowStart({"--verbose", "multi_window"}));
}

}  // namespace
}  // namespace vennari
