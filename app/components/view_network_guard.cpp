#include "app/components/view_network_guard.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <mutex>

#include "app/loggers/app_logger.h"

namespace vennari {
namespace {

int defaultPort(const QString& scheme) {
    if (scheme == QLatin1String("http") || scheme == QLatin1String("ws"))
        return 80;
    if (scheme == QLatin1String("https") || scheme == QLatin1String("wss"))
        return 443;
    if (scheme == QLatin1String("ftp"))
        return 21;
    return -1;
}

// A secure WebSocket endpoint's host serves its HTTP side under the matching scheme.
QString webScheme(const QString& scheme) {
    if (scheme == QLatin1String("ws"))
        return QStringLiteral("http");
    if (scheme == QLatin1String("wss"))
        return QStringLiteral("https");
    return scheme;
}

// The one list of origins, read by the loader threads' managers.
struct Origins {
    std::mutex lock;
    QStringList list;
};

Origins& origins() {
    static Origins shared;
    return shared;
}

void add(const QString& origin) {
    if (origin.isEmpty())
        return;
    auto& shared = origins();
    const std::lock_guard hold(shared.lock);
    if (!shared.list.contains(origin))
        shared.list.push_back(origin);
}

class GuardedAccessManager final : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override {
        if (ViewNetworkGuard::allows(ViewNetworkGuard::allowed(), request.url()))
            return QNetworkAccessManager::createRequest(op, request, outgoingData);
        const QString shown =
            request.url()
                .adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                .toString();
        // Loads run on the engine's loader threads; the log is the UI thread's.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [shown] {
                Log::w(QStringLiteral("ViewNetworkGuard: refused a view's load from ") + shown +
                       QStringLiteral(", not an address of the service"));
            },
            Qt::QueuedConnection);
        // A scheme no manager knows: the reply fails at once, and nothing is sent.
        return QNetworkAccessManager::createRequest(
            op, QNetworkRequest(QUrl(QStringLiteral("refused:"))), nullptr);
    }
};

class GuardedFactory final : public QQmlNetworkAccessManagerFactory {
public:
    QNetworkAccessManager* create(QObject* parent) override {
        return new GuardedAccessManager(parent);
    }
};

}  // namespace

QString ViewNetworkGuard::originOf(const QUrl& url) {
    const QString scheme = webScheme(url.scheme().toLower());
    const int fallback = defaultPort(scheme);
    if (fallback < 0 || url.host().isEmpty())
        return {};
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') +
           QString::number(url.port(fallback));
}

bool ViewNetworkGuard::allows(const QStringList& allowed, const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // Files, resources, data and image providers are no network load.
    if (defaultPort(webScheme(scheme)) < 0)
        return true;
    const QString origin = originOf(url);
    return !origin.isEmpty() && allowed.contains(origin);
}

void ViewNetworkGuard::install(QQmlEngine& engine, const QStringList& serviceAddresses) {
    for (const auto& address : serviceAddresses)
        add(originOf(QUrl(address)));
    // The engine takes no ownership of its factory, and its loader threads may use it until
    // the engine is gone: one for the process, which outlives every engine.
    static GuardedFactory factory;
    engine.setNetworkAccessManagerFactory(&factory);
}

void ViewNetworkGuard::trust(const QUrl& address) {
    add(originOf(address));
}

QStringList ViewNetworkGuard::allowed() {
    auto& shared = origins();
    const std::lock_guard hold(shared.lock);
    return shared.list;
}

}  // namespace vennari
