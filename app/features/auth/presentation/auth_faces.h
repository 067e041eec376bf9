// QML faces of the sign-in family: the splash's start-up check, the sign-in screen and the
// sign-out screen. Each builds its holder from the application scope's sign-in ports when QML
// completes it and closes it with the screen. The two screens hand their WebEngineView item
// over with attachWebView before start(); the item stays the screen's.
// UI thread only; owned by the QML object tree that declares them.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickItem>
#include <functional>
#include <memory>

#include "app/bloc/app_bloc.h"
#include "app/core/state/scoped_face.h"
#include "app/features/auth/bloc/sign_in_ports.h"
#include "app/main/app_scope.h"

namespace vennari {

namespace platform {
class WebView;
}

namespace auth {
class SplashCheck;
class LoginCubit;
class LogoutCubit;
}  // namespace auth

class SplashFace : public vennari::ScopedFace,
                   public vennari::ScopeOf<AppScope> {  // namespace written out for QML tooling
    Q_OBJECT
    QML_NAMED_ELEMENT(SplashCheck)

public:
    explicit SplashFace(QObject* parent = nullptr);
    ~SplashFace() override;

protected:
    void build(AppScope& scope) override;

private:
    std::unique_ptr<auth::SplashCheck> _check;
};

// The sign-in and sign-out screens: each runs its flow in a web view over an item of its own,
// which QML hands over with attachWebView before start(). The web views are made when the flow
// asks for one, so an item attached after build() counts.
class WebViewScreenFace : public vennari::ScopedFace,
                          public vennari::ScopeOf<AppScope> {  // namespace written out for QML
    Q_OBJECT
    QML_ANONYMOUS

public:
    using ScopedFace::ScopedFace;

    Q_INVOKABLE void attachWebView(QQuickItem* item) { _item = item; }
    QQuickItem* webViewItem() const { return _item; }

protected:
    // A web view over the screen's item, or null while the screen has handed none over (or the
    // web views cannot be opened: logged under `name`).
    auth::WebViewFactory webViews(const char* name);

    // The screen's flow over the scope's sign-in ports and a web view of its item, followed by
    // the face; `done` goes to the application state holder when the flow ends.
    template <class Flow, class Done>
    std::unique_ptr<Flow> startFlow(AppScope& scope, const char* name, Done done) {
        auto flow = std::make_unique<Flow>(scope.clock(), scope.signIn(), webViews(name),
                                           [&scope, done] { scope.appBloc().add(done); });
        follow(*flow);
        return flow;
    }

private:
    QPointer<QQuickItem> _item;
};

class LoginFace : public vennari::WebViewScreenFace {  // namespace written out for QML tooling
    Q_OBJECT
    QML_NAMED_ELEMENT(LoginController)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool exchanging READ exchanging NOTIFY stateChanged)
    Q_PROPERTY(bool webViewReady READ webViewReady NOTIFY stateChanged)
    Q_PROPERTY(bool backButton READ backButton NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(int messageSerial READ messageSerial NOTIFY stateChanged)
    Q_PROPERTY(int messageMs READ messageMs NOTIFY stateChanged)
    // Why the user was signed out, when they did not ask for it; empty: no notice.
    Q_PROPERTY(QString notice READ notice NOTIFY stateChanged)

public:
    explicit LoginFace(QObject* parent = nullptr);
    ~LoginFace() override;

    bool loading() const;
    bool exchanging() const;
    bool webViewReady() const;
    bool backButton() const;
    bool failed() const;
    QString message() const;
    int messageSerial() const;
    int messageMs() const;
    QString notice() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void goBack();

    auth::LoginCubit* cubit() const { return _cubit.get(); }

protected:
    void build(AppScope& scope) override;

private:
    std::unique_ptr<auth::LoginCubit> _cubit;
};

class LogoutFace : public vennari::WebViewScreenFace {  // namespace written out for QML tooling
    Q_OBJECT
    QML_NAMED_ELEMENT(LogoutController)
    Q_PROPERTY(bool done READ done NOTIFY stateChanged)

public:
    explicit LogoutFace(QObject* parent = nullptr);
    ~LogoutFace() override;

    bool done() const;
    Q_INVOKABLE void start();

protected:
    void build(AppScope& scope) override;

private:
    std::unique_ptr<auth::LogoutCubit> _cubit;
};

}  // namespace vennari
