// The Qt Quick implementation of the web view layer: drives a QML WebEngineView item that a
// screen declares (the item stays the screen's; this never owns or deletes it), and the cookie
// store of the web views' default profile. Built as a library of its own with the web engine;
// the application reaches it through web_view_library.h. UI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/web_view/web_view.h"

class QQuickItem;
class QWebEngineCookieStore;
class QWebEngineLoadingInfo;
class QWebEngineNavigationRequest;
class QNetworkCookie;

namespace vennari::platform {

class QuickWebView final : public QObject, public WebView {
    Q_OBJECT
public:
    // `item` must be a WebEngineView; a null or other item makes every call do nothing and
    // every load fail.
    explicit QuickWebView(QQuickItem* item);
    ~QuickWebView() override;

    bool valid() const;
    void setBackgroundColor(uint32_t argb) override;
    void setUserAgent(const std::string& userAgent) override;
    QCoro::Task<> runScript(std::string script) override;
    QCoro::Task<bool> loadUrl(std::string url) override;
    QCoro::Task<bool> loadHtml(std::string html) override;
    void setMessageListener(
        std::function<void(const std::string& text, bool isText)> listener) override;
    void goBack() override;
    void setUrlListener(std::function<void(const std::string&)> listener) override;
    void dispose() override;

private Q_SLOTS:
    void onNavigationRequested(QWebEngineNavigationRequest* request);
    void onUrlChanged();
    void onLoadingChanged(const QWebEngineLoadingInfo& info);

private:
    struct LoadWait;
    struct LoadAwaiter;
    // Ends every load waited for with `ok`.
    void endLoads(bool ok);
    void report(const QString& url);
    void deliver(const QVariant& message);
    friend class QuickWebViewHost;
    QPointer<QQuickItem> _item;
    std::function<void(const std::string&)> _listener;
    std::function<void(const std::string&, bool)> _messages;
    QObject* _host = nullptr;  // the channel's object; a child of this view
    QString _lastReported;
    bool _disposed = false;
    std::vector<std::shared_ptr<LoadWait>> _loads;
};

class QuickCookieStore final : public QObject, public CookieStore {
    Q_OBJECT
public:
    // The store of the default profile, which every WebEngineView uses unless told otherwise.
    static QuickCookieStore& defaultProfile();

    QCoro::Task<Outcome> deleteAll() override;
    int count() const override;

private:
    QuickCookieStore() = default;
    // The web engine starts with its first web view; the store is reached only from then on,
    // so that naming it at start-up does not start the engine.
    void attach() const;
    using Key = std::tuple<QByteArray, QString, QString>;  // name, domain, path
    static Key keyOf(const QNetworkCookie& cookie);
    mutable QPointer<QWebEngineCookieStore> _store;
    mutable bool _attached = false;
    mutable std::set<Key> _cookies;
};

}  // namespace vennari::platform
