#include "app/main/secondary_window.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

namespace vennari {
namespace {

std::string text(const nlohmann::ordered_json& data, const char* key) {
    auto it = data.find(key);
    return it != data.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

bool isSecondaryWindowStart(const std::vector<std::string>& arguments) {
    return !arguments.empty() && arguments[0] == "multi_window";
}

SecondaryWindow parseSecondaryWindow(const std::vector<std::string>& arguments) {
    SecondaryWindow window;
    if (arguments.size() > 1)
        window.windowId = std::strtoll(arguments[1].c_str(), nullptr, 10);
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
    if (arguments.size() > 2 && !arguments[2].empty()) {
        auto parsed = nlohmann::ordered_json::parse(arguments[2], nullptr, false);
        if (parsed.is_object())
            data = std::move(parsed);
    }
    auto type = data.find("type");
    std::string kind = type != data.end() && type->is_string() ? type->get<std::string>() : "";
    window.initialContent = text(data, "initialContent");
    window.filePath = text(data, "filePath");
    window.logLevel = text(data, "logLevel");
    if (kind == "improved_log_viewer") {
        window.kind = SecondaryWindow::Kind::SipLogViewer;
    } else if (kind == "improved_app_log_viewer") {
        window.kind = SecondaryWindow::Kind::AppLogViewer;
    } else {
        std::string shown = type == data.end() || type->is_null()
                                ? std::string("null")
                                : (type->is_string() ? type->get<std::string>() : type->dump());
        window.unknownText = "Unknown window type: " + shown;
    }
    return window;
}

}  // namespace vennari
