// The shell services of the application's window: analytics, the toast controller, the system
// clipboard, the desktop's browser, the scope's router and navigation helpers, the call state
// holder, the application state holder's panels, one desktop file selector and the stored user.
// UI thread only; owned by the signed-in session.
#pragma once

#include <memory>

#include "platform/file_selector/file_selector.h"

#include "app/core/navigation/shell_services.h"

class QObject;
class QQmlEngine;

namespace vennari {

class AppBloc;
class AppScope;
namespace callbloc {
class CallBloc;
}

class AppShellServices final : public ShellServices {
public:
    // `app` and `engine` outlive this; `scope` may be null (no shell: navigation does nothing).
    AppShellServices(AppBloc& app, QQmlEngine& engine, AppScope* scope);
    ~AppShellServices() override;
    // The call state holder that places calls; null: calls are not placed.
    void setCalls(callbloc::CallBloc* calls) { _calls = calls; }

    using ShellServices::notice;
    using ShellServices::push;
    using ShellServices::track;
    void track(const std::string& event, const nlohmann::ordered_json& properties,
               const std::string& pageSource) override;
    void screen(const std::string& name) override;
    void notice(const std::string& text, const std::string& label) override;
    void toast(const std::string& text, Microseconds duration) override;
    void copyText(const std::string& text) override;
    void openLink(const std::string& url) override;
    void push(const std::string& location, nlohmann::ordered_json extra) override;
    void go(const std::string& location, nlohmann::ordered_json extra) override;
    void back() override;
    nlohmann::ordered_json routeExtra() const override;
    std::string routeQuery() const override;
    Router* router() override;
    ShellNavigation* navigation() override;
    void callAndShowKeypad(const nlohmann::ordered_json& party) override;
    void openConversation(const std::string& number, const std::string& contactId,
                          const std::string& contactName) override;
    void openMessageDetails(MessageDetailsRequest request) override;
    void openDefaultContact(const std::string& number, const std::string& contactId,
                            std::optional<std::string> cdrCallId) override;
    void dismissPanel() override;
    void chooseFile(platform::OpenFilesOptions options,
                    std::function<void(std::string path)> answer) override;
    platform::FileSelector& fileSelector() override;
    // Tests hand in a double in place of the desktop's dialogs.
    void setFileSelector(std::unique_ptr<platform::FileSelector> selector) {
        _fileSelector = std::move(selector);
    }
    bool viewBuilt(std::string_view view) const override;
    std::string storedUserId() const override;

private:
    // The toolkit's own file dialog, where the desktop offers none (no file chooser portal);
    // says so and answers with no file when that cannot be shown either.
    void chooseInToolkitDialog(const platform::OpenFilesOptions& options, const std::string& why,
                               std::function<void(std::string path)> answer);

    AppBloc& _app;
    QQmlEngine& _engine;
    AppScope* _scope;
    callbloc::CallBloc* _calls = nullptr;
    std::unique_ptr<platform::FileSelector> _fileSelector;
    // Parent of the open toolkit dialogs: they go, unanswered, with the services.
    std::unique_ptr<QObject> _toolkitDialogs;
};

}  // namespace vennari
