// QML face of the router for the root view: the page on top, whether it is one of the shell's
// tab routes, and the view it names. Views navigate through its methods, never by building
// paths. UI thread only; owned by the QML object tree that declares it.
#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/components/page_motion.h"
#include "app/core/state/scoped_face.h"
#include "app/main/app_scope.h"

namespace vennari {

class AppScope;

class NavigationFace : public vennari::ScopedFace,
                       public vennari::ScopeOf<AppScope> {  // namespace written out for QML tooling
    Q_OBJECT
    QML_NAMED_ELEMENT(Navigation)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY stateChanged)
    // What tells the top page from another (vennari::pageKey): its path, and its query and
    // extra data when it has them; a call's details page, its call. A page of the same path
    // opened for another call or conversation is another page.
    Q_PROPERTY(QString pageKey READ pageKey NOTIFY stateChanged)
    Q_PROPERTY(QString viewName READ viewName NOTIFY stateChanged)
    // The top page among those the root view draws itself (Page).
    Q_PROPERTY(Page page READ page NOTIFY stateChanged)
    Q_PROPERTY(bool inShell READ inShell NOTIFY stateChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY stateChanged)
    Q_PROPERTY(QString shellViewName READ shellViewName NOTIFY stateChanged)
    // The shell's tab page (the top one, or the one under a page outside the shell) is the
    // keypad's.
    Q_PROPERTY(bool keypadShown READ keypadShown NOTIFY stateChanged)
    // How the top page comes in and goes, with the times in ms.
    Q_PROPERTY(vennari::PageMotionKind::Value motion READ motion NOTIFY stateChanged)
    Q_PROPERTY(int enterDuration READ enterDuration NOTIFY stateChanged)
    Q_PROPERTY(int leaveDuration READ leaveDuration NOTIFY stateChanged)
    // Pages on the stack: a page that comes with more of them was pushed, with fewer uncovered.
    Q_PROPERTY(int depth READ depth NOTIFY stateChanged)

public:
    // The sign-in family's pages, which cover the whole window; OtherPage for any other.
    enum Page { OtherPage, SplashPage, LoginPage, LogoutPage };
    Q_ENUM(Page)

    explicit NavigationFace(QObject* parent = nullptr);

    QString currentPath() const;
    QString pageKey() const;
    // The top page's view; "" for a path no route matches (the error page).
    QString viewName() const;
    Page page() const;
    bool inShell() const;
    bool canPop() const;
    // The tab page under the top one, when a page outside the shell covers the shell.
    QString shellViewName() const;
    bool keypadShown() const;
    PageMotionKind::Value motion() const;
    int enterDuration() const;
    int leaveDuration() const;
    int depth() const;

    Q_INVOKABLE void pop();
    // Leaves a page outside the shell: back one page when there is one, else to the shell's
    // pages, else to the dial pad (a page opened without history would otherwise strand the
    // user).
    Q_INVOKABLE void backToShell();

protected:
    void build(AppScope& scope) override;

private:
    AppScope* _scope = nullptr;
};

// QML face of the two status bars over every page.
class StatusBarsFace : public vennari::ScopedFace,
                       public vennari::ScopeOf<AppScope> {  // namespace written out for QML tooling
    Q_OBJECT
    QML_NAMED_ELEMENT(StatusBars)
    Q_PROPERTY(bool connectionBarVisible READ connectionBarVisible NOTIFY stateChanged)
    Q_PROPERTY(bool offline READ offline NOTIFY stateChanged)
    Q_PROPERTY(bool registrationBarVisible READ registrationBarVisible NOTIFY stateChanged)
    Q_PROPERTY(QString registrationText READ registrationText NOTIFY stateChanged)

public:
    explicit StatusBarsFace(QObject* parent = nullptr);

    bool connectionBarVisible() const;
    bool offline() const;
    bool registrationBarVisible() const;
    QString registrationText() const;

    Q_INVOKABLE void dismissConnectionBar();
    Q_INVOKABLE void closeRegistrationBar();

protected:
    void build(AppScope& scope) override;

private:
    AppScope* _scope = nullptr;
};

}  // namespace vennari
