// The file chooser portal (org.freedesktop.portal.FileChooser): every desktop with a portal
// back-end draws its own dialog, sandboxed or not, and the answer comes as a Response signal
// on a request object, so nothing here waits.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "platform/file_selector/file_selector.h"

namespace vennari::platform {
namespace {

struct PortalFilterRule {
    uint kind = 0;  // 0: a glob pattern, 1: a MIME type
    QString pattern;
};
struct PortalFilter {
    QString name;
    QList<PortalFilterRule> rules;
};

}  // namespace
}  // namespace vennari::platform

Q_DECLARE_METATYPE(vennari::platform::PortalFilterRule)
Q_DECLARE_METATYPE(vennari::platform::PortalFilter)
Q_DECLARE_METATYPE(QList<vennari::platform::PortalFilter>)

namespace vennari::platform {
namespace {

QDBusArgument& operator<<(QDBusArgument& out, const PortalFilterRule& rule) {
    out.beginStructure();
    out << rule.kind << rule.pattern;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, PortalFilterRule& rule) {
    in.beginStructure();
    in >> rule.kind >> rule.pattern;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const PortalFilter& filter) {
    out.beginStructure();
    out << filter.name << filter.rules;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, PortalFilter& filter) {
    in.beginStructure();
    in >> filter.name >> filter.rules;
    in.endStructure();
    return in;
}

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QVariant filtersValue(const std::vector<FileFilter>& filters) {
    QList<PortalFilter> list;
    for (const auto& filter : filters) {
        PortalFilter out{text(filter.label), {}};
        for (const auto& extension : filter.extensions)
            out.rules.append({0, QStringLiteral("*.") + text(extension)});
        list.append(out);
    }
    return QVariant::fromValue(list);
}

// The portal takes folders as NUL-terminated bytes.
QByteArray folderBytes(const std::string& folder) {
    QByteArray bytes(folder.data(), qsizetype(folder.size()));
    bytes.append('\0');
    return bytes;
}

void addCommon(QVariantMap& options, const std::string& folder,
               const std::vector<FileFilter>& filters) {
    options.insert(QStringLiteral("modal"), true);
    if (!folder.empty())
        options.insert(QStringLiteral("current_folder"), folderBytes(folder));
    if (!filters.empty())
        options.insert(QStringLiteral("filters"), filtersValue(filters));
}

// One open dialog: it listens on the request object's path (announced before the call, so a
// quick answer is not missed) and answers once.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    PortalRequest(QDBusConnection bus, FileSelector::Answer answer, QObject* parent)
        : QObject(parent), _bus(std::move(bus)), _answer(std::move(answer)) {}

    void start(const QString& method, const QString& title, QVariantMap options) {
        static unsigned counter = 0;
        const QString token = QStringLiteral("vennari%1").arg(++counter);
        options.insert(QStringLiteral("handle_token"), token);
        QString sender = _bus.baseService().mid(1).replace('.', '_');
        listen(kPortalPath + QStringLiteral("/request/") + sender + '/' + token);

        auto call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kChooser, method);
        call << QString() << title << options;
        auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* done) {
                    done->deleteLater();
                    QDBusPendingReply<QDBusObjectPath> reply = *done;
                    if (reply.isError()) {
                        finish({{},
                                "no file dialog could be shown: " +
                                    reply.error().message().toStdString()});
                        return;
                    }
                    // Older portals do not build the path from the token.
                    if (reply.value().path() != _path)
                        listen(reply.value().path());
                });
    }

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap& results) {
        FileSelection selection;
        if (response == 0) {
            for (const QString& uri : results.value(QStringLiteral("uris")).toStringList()) {
                const QUrl url(uri);
                if (url.isLocalFile())
                    selection.paths.push_back(url.toLocalFile().toStdString());
            }
            if (selection.paths.empty())
                selection.error = "the file dialog returned no local file";
        } else if (response > 2) {
            selection.error = "the file dialog ended with an error";
        }
        // 1 is Cancel; 2 ("ended in some other way") is what the GTK backend answers when the
        // user presses Escape or closes the dialog's window: a dismissal too, not a failure.
        finish(std::move(selection));
    }

private:
    void listen(const QString& path) {
        if (!_path.isEmpty())
            _bus.disconnect(kPortal, _path, kRequest, QStringLiteral("Response"), this,
                            SLOT(onResponse(uint, QVariantMap)));
        _path = path;
        _bus.connect(kPortal, _path, kRequest, QStringLiteral("Response"), this,
                     SLOT(onResponse(uint, QVariantMap)));
    }
    void finish(FileSelection selection) {
        if (!_answer)
            return;
        auto answer = std::move(_answer);
        _answer = nullptr;
        deleteLater();
        answer(std::move(selection));
    }

    QDBusConnection _bus;
    FileSelector::Answer _answer;
    QString _path;
};

class PortalFileSelector final : public FileSelector {
public:
    PortalFileSelector() : _bus(QDBusConnection::sessionBus()) {
        qDBusRegisterMetaType<PortalFilterRule>();
        qDBusRegisterMetaType<QList<PortalFilterRule>>();
        qDBusRegisterMetaType<PortalFilter>();
        qDBusRegisterMetaType<QList<PortalFilter>>();
    }

    void openFiles(OpenFilesOptions options, Answer answer) override {
        QVariantMap map;
        addCommon(map, options.initialFolder, options.filters);
        map.insert(QStringLiteral("multiple"), options.multiple);
        start(QStringLiteral("OpenFile"), options.title, map, std::move(answer));
    }
    void saveFile(SaveFileOptions options, Answer answer) override {
        QVariantMap map;
        addCommon(map, options.initialFolder, options.filters);
        if (!options.suggestedName.empty())
            map.insert(QStringLiteral("current_name"), text(options.suggestedName));
        start(QStringLiteral("SaveFile"), options.title, map, std::move(answer));
    }
    void chooseFolder(ChooseFolderOptions options, Answer answer) override {
        QVariantMap map;
        addCommon(map, options.initialFolder, {});
        map.insert(QStringLiteral("directory"), true);
        start(QStringLiteral("OpenFile"), options.title, map, std::move(answer));
    }

private:
    void start(const QString& method, const std::string& title, const QVariantMap& options,
               Answer answer) {
        if (!_bus.isConnected()) {
            // Still an answer on the loop, never inside the call.
            QMetaObject::invokeMethod(
                &_requests,
                [answer = std::move(answer)] {
                    answer({{}, "no file dialog could be shown: no session bus"});
                },
                Qt::QueuedConnection);
            return;
        }
        auto* request = new PortalRequest(_bus, std::move(answer), &_requests);
        request->start(method, text(title), options);
    }

    QDBusConnection _bus;
    // Parent of the open requests: they go, unanswered, with the selector.
    QObject _requests;
};

}  // namespace

std::unique_ptr<FileSelector> createFileSelector() {
    return std::make_unique<PortalFileSelector>();
}

}  // namespace vennari::platform

#include "file_selector_linux.moc"
