/*
 * Turns the file selector's callback into something a coroutine can wait on: askExportPath fills
 * in the options, suspends in SaveAnswer and goes on from inside the selector's callback with a
 * path, nothing, or an exception.
 */
#include "app/features/assistant/presentation/export_dialog.h"

#include <coroutine>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/file_selector/file_selector.h"

namespace vennari {
namespace {

// Waits for the selector's one answer; the answer may come before saveFile returns.
struct SaveAnswer {
    platform::FileSelector& selector;
    platform::SaveFileOptions options;
    std::shared_ptr<platform::FileSelection> answer = std::make_shared<platform::FileSelection>();

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        // The callback may run and finish the coroutine before saveFile returns, which destroys
        // this object. So the lambda keeps its own share of the answer, and nothing here touches a
        // member after the call.
        selector.saveFile(std::move(options),
                          [answer = answer, waiting](platform::FileSelection s) {
                              *answer = std::move(s);
                              waiting.resume();
                          });
    }
    platform::FileSelection await_resume() { return std::move(*answer); }
};

}  // namespace

QCoro::Task<std::optional<std::string>> askExportPath(platform::FileSelector& selector,
                                                      std::string title, std::string suggestedName,
                                                      std::string extension) {
    platform::SaveFileOptions options;
    options.title = std::move(title);
    options.suggestedName = std::move(suggestedName);
    options.filters = {{extension == "html" ? "HTML pages" : extension, {extension}}};
    // A named awaitable: a temporary one in the co_await is destroyed twice by GCC 12.
    SaveAnswer asking{selector, std::move(options)};
    const auto chosen = co_await asking;
    if (!chosen.error.empty())
        throw std::runtime_error("the save dialog failed: " + chosen.error);
    // No error and no path means the user cancelled, so the error check has to come first.
    if (chosen.paths.empty())
        co_return std::nullopt;
    co_return chosen.paths.front();
}

}  // namespace vennari
