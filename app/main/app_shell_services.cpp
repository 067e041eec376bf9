#include "app/main/app_shell_services.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/bloc/app_bloc.h"
#include "app/components/app_toast_controller.h"
#include "app/core/navigation/router.h"
#include "app/core/state/run_detached.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/loggers/app_logger.h"
#include "app/main/app_scope.h"
#include "app/services/analytics_services.h"
#include "app/utils/url_launcher.h"
#include "platform/file_selector/file_selector.h"

namespace vennari {

namespace {

// Not awaited: the link opens in the desktop's browser whenever it answers.
QCoro::Task<> openOutside(std::string url) {
    try {
        co_await UrlLauncher::launch(std::move(url));
    } catch (const std::exception&) {
        // Every outside link passes here (help articles, CRM pages): the address may carry a
        // token, so the line names no address.
        Log::d("AppShellServices: the desktop did not open the link");
        // Else the tap seems to do nothing.
        AppToastController::instance().show("No browser could be opened for this link.", "OK");
    }
}

// One open toolkit file dialog: answers once, with the chosen local file or none.
class ToolkitFileDialog : public QObject {
    Q_OBJECT
public:
    ToolkitFileDialog(QObject* dialog, std::function<void(std::string)> answer, QObject* parent)
        : QObject(parent), _dialog(dialog), _answer(std::move(answer)) {
        dialog->setParent(this);
        connect(dialog, SIGNAL(accepted()), this, SLOT(onAccepted()));
        connect(dialog, SIGNAL(rejected()), this, SLOT(onRejected()));
    }

private Q_SLOTS:
    void onAccepted() {
        const QUrl file = _dialog ? _dialog->property("selectedFile").toUrl() : QUrl();
        finish(file.isLocalFile() ? file.toLocalFile().toStdString() : std::string());
    }
    void onRejected() { finish({}); }

private:
    void finish(std::string path) {
        if (!_answer)
            return;
        auto answer = std::move(_answer);
        _answer = nullptr;
        deleteLater();
        answer(std::move(path));
    }

    QPointer<QObject> _dialog;
    std::function<void(std::string)> _answer;
};

// The window a dialog opens over: the one with the focus, else the first one shown.
QQuickWindow* dialogWindow() {
    if (auto* focused = qobject_cast<QQuickWindow*>(QGuiApplication::focusWindow()))
        return focused;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isVisible())
            return quick;
    return nullptr;
}

}  // namespace

AppShellServices::AppShellServices(AppBloc& app, QQmlEngine& engine, AppScope* scope)
    : _app(app), _engine(engine), _scope(scope) {}

AppShellServices::~AppShellServices() = default;

void AppShellServices::track(const std::string& event, const nlohmann::ordered_json& properties,
                             const std::string& pageSource) {
    AnalyticsService::getInstance().track(event, properties, pageSource);
}

void AppShellServices::screen(const std::string& name) {
    AnalyticsService::getInstance().screen(name);
}

void AppShellServices::notice(const std::string& text, const std::string& label) {
    AppToastController::instance().show(text, label);
}

void AppShellServices::toast(const std::string& text, Microseconds duration) {
    AppToastController::instance().show(text, "", {}, "", duration);
}

void AppShellServices::copyText(const std::string& text) {
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(text));
}

void AppShellServices::openLink(const std::string& url) {
    runDetached(openOutside(url));
}

void AppShellServices::push(const std::string& location, nlohmann::ordered_json extra) {
    if (_scope)
        _scope->router().push(location, std::move(extra));
}

void AppShellServices::go(const std::string& location, nlohmann::ordered_json extra) {
    if (_scope)
        _scope->router().go(location, std::move(extra));
}

void AppShellServices::back() {
    if (_scope)
        _scope->navigation().back();
}

nlohmann::ordered_json AppShellServices::routeExtra() const {
    return _scope ? _scope->router().current().extra : nlohmann::ordered_json();
}

std::string AppShellServices::routeQuery() const {
    return _scope ? _scope->router().current().query : std::string();
}

Router* AppShellServices::router() {
    return _scope ? &_scope->router() : nullptr;
}

ShellNavigation* AppShellServices::navigation() {
    return _scope ? &_scope->navigation() : nullptr;
}

void AppShellServices::callAndShowKeypad(const nlohmann::ordered_json& party) {
    if (!_calls || !_scope)
        return;
    _calls->add(callbloc::OnMakeCallEvent{party});
    _scope->navigation().navigateToKeypad();
}

void AppShellServices::openConversation(const std::string& number, const std::string& contactId,
                                        const std::string& contactName) {
    if (!_scope)
        return;
    auto& navigation = _scope->navigation();
    if (!number.empty()) {
        nlohmann::ordered_json data{{"messageFrom", number}};
        if (!contactId.empty())
            data["contactId"] = contactId;
        if (!contactName.empty())
            data["contactName"] = contactName;
        navigation.navigateToSmsThread(std::move(data));
        return;
    }
    MessageDetailsRequest request;
    request.isNewThread = true;
    if (!contactId.empty())
        request.recipientContactId = contactId;
    if (!contactName.empty())
        request.recipientName = contactName;
    navigation.navigateToMessageDetails(std::move(request));
}

void AppShellServices::openMessageDetails(MessageDetailsRequest request) {
    if (_scope)
        _scope->navigation().navigateToMessageDetails(std::move(request));
}

void AppShellServices::openDefaultContact(const std::string& number, const std::string& contactId,
                                          std::optional<std::string> cdrCallId) {
    _app.add(OnAppShowSlidingDefaultContactSelectEvent{number, contactId, std::move(cdrCallId)});
}

void AppShellServices::dismissPanel() {
    _app.add(OnAppDismissSlidingBoxEvent{});
}

void AppShellServices::chooseFile(platform::OpenFilesOptions options,
                                  std::function<void(std::string path)> answer) {
    // The selector's answer comes only while it, and so this, exists.
    fileSelector().openFiles(options, [this, options, answer = std::move(answer)](
                                          platform::FileSelection chosen) mutable {
        if (!chosen.error.empty()) {
            Log::w("AppShellServices: " + chosen.error + "; the toolkit's file dialog instead");
            chooseInToolkitDialog(options, chosen.error, std::move(answer));
            return;
        }
        answer(chosen.paths.empty() ? std::string() : chosen.paths.front());
    });
}

void AppShellServices::chooseInToolkitDialog(const platform::OpenFilesOptions& options,
                                             const std::string& why,
                                             std::function<void(std::string path)> answer) {
    QQuickWindow* window = dialogWindow();
    QQmlComponent component(&_engine);
    // The dialog's own view reads folders through the folder list model: without that module
    // Qt 6.4 fails inside open(), so the component names it and fails to load instead.
    component.setData(
        "import Qt.labs.folderlistmodel\nimport QtQuick.Dialogs\n"
        "FileDialog { fileMode: FileDialog.OpenFile }",
        QUrl());
    QObject* dialog = window ? component.create() : nullptr;
    if (!dialog) {
        Log::w(
            "AppShellServices: " + why + ", nor the toolkit's file dialog: " +
            (window ? component.errorString().trimmed().toStdString() : std::string("no window")));
        notice("No file dialog can be shown on this desktop, so no file can be chosen.", "OK");
        answer({});
        return;
    }
    QStringList filters;
    for (const auto& filter : options.filters) {
        QStringList patterns;
        for (const auto& extension : filter.extensions)
            patterns << QStringLiteral("*.") + QString::fromStdString(extension);
        filters << QString::fromStdString(filter.label) + QStringLiteral(" (") +
                       patterns.join(' ') + ')';
    }
    if (!filters.isEmpty())
        dialog->setProperty("nameFilters", filters);
    dialog->setProperty("title", QString::fromStdString(options.title));
    if (!options.initialFolder.empty())
        dialog->setProperty("currentFolder",
                            QUrl::fromLocalFile(QString::fromStdString(options.initialFolder)));
    dialog->setProperty("parentWindow", QVariant::fromValue(static_cast<QWindow*>(window)));
    if (!_toolkitDialogs)
        _toolkitDialogs = std::make_unique<QObject>();
    new ToolkitFileDialog(dialog, std::move(answer), _toolkitDialogs.get());
    QMetaObject::invokeMethod(dialog, "open");
}

platform::FileSelector& AppShellServices::fileSelector() {
    if (!_fileSelector)
        _fileSelector = platform::createFileSelector();
    return *_fileSelector;
}

// The shell's table of built views, as its pages read it (the RouteViews singleton).
bool AppShellServices::viewBuilt(std::string_view view) const {
    const int type = qmlTypeId("Vennari.Home", 1, 0, "RouteViews");
    auto* views = type >= 0 ? _engine.singletonInstance<QObject*>(type) : nullptr;
    QString source;
    if (views)
        QMetaObject::invokeMethod(
            views, "source", Q_RETURN_ARG(QString, source),
            Q_ARG(QString, QString::fromUtf8(view.data(), qsizetype(view.size()))));
    return !source.isEmpty();
}

std::string AppShellServices::storedUserId() const {
    const auto stored = AppStorage::instance().getUser();
    return stored ? stored->id : std::string();
}

}  // namespace vennari

#include "app_shell_services.moc"
