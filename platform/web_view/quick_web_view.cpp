#include "platform/web_view/quick_web_view.h"

#include <QColor>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkCookie>
#include <QQmlWebChannel>
#include <QQuickItem>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNavigationRequest>
#include <QtGlobal>
#include <QtWebEngineQuick/QQuickWebEngineProfile>
#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotimer.h>

#include "platform/web_view/quick_web_view_entry.h"

namespace vennari::platform {

// The object the page's channel reaches: one method, which hands each message to the view.
class QuickWebViewHost final : public QObject {
    Q_OBJECT
public:
    explicit QuickWebViewHost(QuickWebView* view) : QObject(view), _view(view) {}
    Q_INVOKABLE void post(const QVariant& message) {
        if (_view)
            _view->deliver(message);
    }

private:
    QPointer<QuickWebView> _view;
};

namespace {

// Put before the page's own text: the channel's client and `window.vennariHost`, which holds
// messages posted before the channel is up and sends them in order once it is.
QString channelBootstrap() {
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString script;
    if (client.open(QIODevice::ReadOnly))
        script = QString::fromUtf8(client.readAll());
    script += QStringLiteral(
        "\n(function(){var queue=[];var host=null;"
        "window.vennariHost={postMessage:function(m){if(host){host.post(m);}else{queue.push(m);}}};"
        "function connect(){if(typeof qt==='undefined'||!qt.webChannelTransport){"
        "setTimeout(connect,10);return;}"
        "new QWebChannel(qt.webChannelTransport,function(channel){host=channel.objects.vennariHost;"
        "queue.splice(0).forEach(function(m){host.post(m);});});}connect();})();");
    // The bootstrap is ours and holds no "</script"; the page's text follows unchanged.
    return QStringLiteral("<script>") + script + QStringLiteral("</script>");
}

}  // namespace

QuickWebView::QuickWebView(QQuickItem* item) : _item(item) {
    if (!valid())
        return;
    // The item's own signals, by name: the view type's header is not public.
    connect(item, SIGNAL(navigationRequested(QWebEngineNavigationRequest*)), this,
            SLOT(onNavigationRequested(QWebEngineNavigationRequest*)));
    connect(item, SIGNAL(urlChanged()), this, SLOT(onUrlChanged()));
    connect(item, SIGNAL(loadingChanged(QWebEngineLoadingInfo)), this,
            SLOT(onLoadingChanged(QWebEngineLoadingInfo)));
}

QuickWebView::~QuickWebView() {
    dispose();
}

bool QuickWebView::valid() const {
    return _item && _item->metaObject()->indexOfSignal(
                        "navigationRequested("
                        "QWebEngineNavigationRequest*)") >= 0;
}

void QuickWebView::setBackgroundColor(uint32_t argb) {
    if (valid() && !_disposed)
        _item->setProperty("backgroundColor", QColor::fromRgba(argb));
}

void QuickWebView::setUserAgent(const std::string& userAgent) {
    if (!valid() || _disposed)
        return;
    auto* profile =
        qobject_cast<QQuickWebEngineProfile*>(_item->property("profile").value<QObject*>());
    if (profile)
        profile->setHttpUserAgent(QString::fromStdString(userAgent));
}

QCoro::Task<> QuickWebView::runScript(std::string script) {
    if (valid() && !_disposed)
        QMetaObject::invokeMethod(_item, "runJavaScript",
                                  Q_ARG(QString, QString::fromStdString(script)));
    co_return;
}

// A load's end. The screen may dispose and destroy its view in the turn that ends a load, so
// the waiting task is resumed from the application's queue: a resumption tied to the view
// would be dropped with it, and the task (with the time limit its caller set) left waiting.
struct QuickWebView::LoadWait {
    std::optional<bool> ok;
    std::coroutine_handle<> waiter;
};

struct QuickWebView::LoadAwaiter {
    std::shared_ptr<LoadWait> wait;
    bool await_ready() const noexcept { return wait->ok.has_value(); }
    void await_suspend(std::coroutine_handle<> handle) { wait->waiter = handle; }
    bool await_resume() const { return wait->ok.value_or(false); }
};

void QuickWebView::endLoads(bool ok) {
    for (auto& wait : std::exchange(_loads, {})) {
        wait->ok = ok;
        if (auto waiter = std::exchange(wait->waiter, {}))
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<bool> QuickWebView::loadUrl(std::string url) {
    if (!valid() || _disposed)
        co_return false;
    QPointer<QuickWebView> self(this);
    auto wait = std::make_shared<LoadWait>();
    _loads.push_back(wait);
    _item->setProperty("url", QUrl(QString::fromStdString(url)));
    LoadAwaiter ended{wait};
    const bool result = co_await ended;
    if (!self)
        co_return false;
    co_return result;
}

QCoro::Task<bool> QuickWebView::loadHtml(std::string html) {
    if (!valid() || _disposed)
        co_return false;
    if (!_host) {
        _host = new QuickWebViewHost(this);
        auto* channel = _item->property("webChannel").value<QQmlWebChannel*>();
        if (channel)
            channel->registerObject(QStringLiteral("vennariHost"), _host);
    }
    QPointer<QuickWebView> self(this);
    auto wait = std::make_shared<LoadWait>();
    _loads.push_back(wait);
    // The channel's script goes first in the head, so the page's own scripts find it.
    QString page = QString::fromStdString(html);
    const qsizetype head = page.indexOf(QStringLiteral("<head>"), 0, Qt::CaseInsensitive);
    if (head >= 0)
        page.insert(head + 6, channelBootstrap());
    else
        page.prepend(channelBootstrap());
    QMetaObject::invokeMethod(_item, "loadHtml", Q_ARG(QString, page),
                              Q_ARG(QUrl, QUrl(QStringLiteral("about:blank"))));
    LoadAwaiter ended{wait};
    const bool result = co_await ended;
    if (!self)
        co_return false;
    co_return result;
}

void QuickWebView::setMessageListener(
    std::function<void(const std::string& text, bool isText)> listener) {
    _messages = std::move(listener);
}

void QuickWebView::deliver(const QVariant& message) {
    if (_disposed || !_messages)
        return;
    auto listener = _messages;  // the listener may dispose this view
    if (message.typeId() == QMetaType::QString) {
        listener(message.toString().toStdString(), true);
        return;
    }
    const auto json = QJsonDocument::fromVariant(message);
    listener(json.isNull() ? message.toString().toStdString()
                           : json.toJson(QJsonDocument::Compact).toStdString(),
             false);
}

void QuickWebView::goBack() {
    if (valid() && !_disposed)
        QMetaObject::invokeMethod(_item, "goBack");
}

void QuickWebView::setUrlListener(std::function<void(const std::string&)> listener) {
    _listener = std::move(listener);
}

void QuickWebView::dispose() {
    if (_disposed)
        return;
    _disposed = true;
    _listener = nullptr;
    _messages = nullptr;
    if (_item) {
        disconnect(_item, nullptr, this, nullptr);
        QMetaObject::invokeMethod(_item, "stop");
        _item->setProperty("url", QUrl(QStringLiteral("about:blank")));
    }
    endLoads(false);
}

void QuickWebView::report(const QString& url) {
    if (_disposed || url.isEmpty() || url == _lastReported || url == QLatin1String("about:blank"))
        return;
    _lastReported = url;
    if (_listener) {
        auto listener = _listener;  // the listener may dispose this view
        listener(url.toStdString());
    }
}

void QuickWebView::onNavigationRequested(QWebEngineNavigationRequest* request) {
    // A form's submission is reported once its answer has come (as the address it commits or
    // redirects to): before that the server has not acted on it.
    if (request && request->isMainFrame() &&
        request->navigationType() != QWebEngineNavigationRequest::FormSubmittedNavigation)
        report(request->url().toString(QUrl::FullyEncoded));
}

void QuickWebView::onUrlChanged() {
    if (_item)
        report(_item->property("url").toUrl().toString(QUrl::FullyEncoded));
}

void QuickWebView::onLoadingChanged(const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            endLoads(true);
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            endLoads(false);
            break;
        default:
            break;
    }
}

QuickCookieStore& QuickCookieStore::defaultProfile() {
    static QuickCookieStore* store = new QuickCookieStore();
    return *store;
}

void QuickCookieStore::attach() const {
    if (_attached)
        return;
    _attached = true;
    auto* store = QQuickWebEngineProfile::defaultProfile()->cookieStore();
    _store = store;
    if (!store)
        return;
    auto* self = const_cast<QuickCookieStore*>(this);
    connect(store, &QWebEngineCookieStore::cookieAdded, self,
            [self](const QNetworkCookie& cookie) { self->_cookies.insert(keyOf(cookie)); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, self,
            [self](const QNetworkCookie& cookie) { self->_cookies.erase(keyOf(cookie)); });
    store->loadAllCookies();
}

int QuickCookieStore::count() const {
    attach();
    return int(_cookies.size());
}

QuickCookieStore::Key QuickCookieStore::keyOf(const QNetworkCookie& cookie) {
    return {cookie.name(), cookie.domain(), cookie.path()};
}

QCoro::Task<CookieStore::Outcome> QuickCookieStore::deleteAll() {
    using namespace std::chrono_literals;
    attach();
    if (!_store)
        co_return Outcome{false, "the web views have no cookie store"};
    QPointer<QuickCookieStore> self(this);
    _store->deleteAllCookies();
    // The store deletes on its own thread and reports each removal; wait, bounded, until it
    // has reported every cookie it held gone.
    for (int i = 0; i < 40; ++i) {
        co_await QCoro::sleepFor(50ms);
        if (!self)
            co_return Outcome{false, "the cookie store went away"};
        if (_cookies.empty())
            co_return Outcome{true, {}};
    }
    co_return Outcome{false, std::to_string(_cookies.size()) + " cookies remain after deletion"};
}

}  // namespace vennari::platform

extern "C" Q_DECL_EXPORT vennari::platform::WebView* VennariOpenQuickWebView(QQuickItem* item) {
    auto view = std::make_unique<vennari::platform::QuickWebView>(item);
    return view->valid() ? view.release() : nullptr;
}

extern "C" Q_DECL_EXPORT vennari::platform::CookieStore* VennariQuickCookieStore() {
    return &vennari::platform::QuickCookieStore::defaultProfile();
}

// The application finds these by the names in quick_web_view_entry.h and calls them as its types.
static_assert(std::is_same_v<decltype(&VennariOpenQuickWebView), OpenQuickWebViewFn>);
static_assert(std::is_same_v<decltype(&VennariQuickCookieStore), QuickCookieStoreFn>);

#include "quick_web_view.moc"
