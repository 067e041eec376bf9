// QML face of the developer options page (DeveloperOptions): diagnostic logging on or off and its
// level through LoggingBloc, the two log viewers, the seven-day export with its message, the live
// state of three service connections and of the capture's voice processing (read whenever the
// page redraws), and the ICE restart switch. The logging holder is the process's (created on this
// page's first read); the rest comes through Ports, which a view test replaces. UI thread; owned by
// the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/components/row_list_model.h"
#include "app/core/state/liveness.h"
#include "app/features/logging/data/log_export.h"
#include "app/features/settings/presentation/settings_faces.h"

namespace vennari {

class LoggingBloc;

// The "iceRestart" preference as the page reads and writes it (absent: on); the write also sets
// the calls' flag, for this run even when the disk refuses to keep it.
bool storedIceRestart();
void storeIceRestart(bool enabled);

// "Call Manager", "Subscription Manager", "Browser Extension" and whether each is up.
class ConnectionRowsModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role { TitleRole = FirstRole, UpRole, StatusRole };
    explicit ConnectionRowsModel(QObject* parent = nullptr);
    void setUp(std::array<bool, 3> up);
};

class DeveloperOptionsFace : public vennari::SettingsPageFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(DeveloperOptions)
    Q_PROPERTY(bool loggingEnabled READ loggingEnabled NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* levels READ levels CONSTANT)
    Q_PROPERTY(QAbstractListModel* connections READ connections CONSTANT)
    Q_PROPERTY(bool iceRestart READ iceRestart NOTIFY stateChanged)
    // Empty, or why the calls' capture runs without echo cancellation, noise suppression and
    // gain control.
    Q_PROPERTY(QString voiceProcessingProblem READ voiceProcessingProblem NOTIFY stateChanged)
    Q_PROPERTY(bool exporting READ exporting NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY stateChanged)

public:
    // How the view draws a level row's leading mark: a light, a warning sign, an alert sign.
    enum Mark { MarkLight, MarkWarning, MarkAlert };
    Q_ENUM(Mark)
    struct Ports {
        std::function<bool()> callManagerUp, subscriptionUp, extensionUp;
        std::function<bool()> iceRestart;
        // Writes the preference and sets the calls' flag; throws when it cannot be stored.
        std::function<void(bool)> setIceRestart;
        std::function<QCoro::Task<LogExportResult>()> exportLogs;
        std::function<QString()> voiceProcessingProblem;  // may be unset: no problem
    };
    // For view tests; null restores the product's.
    static void setPortsForTesting(const Ports* ports);

    explicit DeveloperOptionsFace(QObject* parent = nullptr);

    bool loggingEnabled() const;
    QAbstractListModel* levels() { return &_levels; }
    QAbstractListModel* connections() { return &_connections; }
    bool iceRestart() const { return _iceRestart; }
    QString voiceProcessingProblem() const { return _voiceProcessingProblem; }
    bool exporting() const { return _exporting; }
    QString message() const { return _message; }
    bool messageIsError() const { return _messageIsError; }

    Q_INVOKABLE void setLoggingEnabled(bool enabled);
    Q_INVOKABLE void chooseLevel(const QString& level);
    Q_INVOKABLE void openSipLogs();
    Q_INVOKABLE void openAppLogs();
    Q_INVOKABLE void downloadLogs();
    Q_INVOKABLE void setIceRestart(bool enabled);
    Q_INVOKABLE void dismissMessage();

protected:
    void build(SettingsScope& scope) override;

private:
    QCoro::Task<> runExport();
    void redraw();

    const Ports& ports() const;
    LoggingBloc* _bloc = nullptr;
    Subscription _state;
    // The three levels a user can pick, most detailed first; the current one is marked.
    RowListModel _levels{{"value", "label", "description", "mark", "selected"}};
    ConnectionRowsModel _connections;
    bool _iceRestart = false;
    QString _voiceProcessingProblem;
    bool _exporting = false;
    QString _message;
    bool _messageIsError = false;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari
