// QML faces of presence: the signed-in user's status chooser (PresenceStatus), a colleague's
// status dot (PresenceDot) and the user's own dot (UserPresenceDot). They read the holders that
// the root view hands to the engine with PresenceScope::attach; the colours of each status
// come from here, so the views hold none. UI thread; owned by the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <functional>
#include <string>

#include "app/core/state/engine_scope.h"
#include "app/core/state/scoped_face.h"
#include "app/features/auth/user/bloc/user_state.h"

class QQmlEngine;

namespace vennari {

class UserBloc;
class PresenceBloc;

// What the presence views are built from, one per QML engine; the engine owns it.
class PresenceScope : public QObject, public EngineScope<PresenceScope> {
    Q_OBJECT
public:
    PresenceScope(UserBloc& userBloc, PresenceBloc& presenceBloc,
                  std::function<void(const std::string&)> track = {});

    UserBloc& userBloc() { return _userBloc; }
    PresenceBloc& presenceBloc() { return _presenceBloc; }
    void track(const std::string& event) {
        if (_track)
            _track(event);
    }

private:
    UserBloc& _userBloc;
    PresenceBloc& _presenceBloc;
    std::function<void(const std::string&)> _track;
};

// The colours and texts of one status (NONE draws as OFFLINE).
struct PresenceLook {
    QString code;  // "AVAILABLE", "BUSY", "OFFLINE"
    QColor dot;
    QColor pill;
    QColor text;
    static PresenceLook of(UserPresenceStatusEnum status);
};

// Colours reach QML as "#aarrggbb" texts, which it reads as colours.
inline QString hex(const QColor& color) {
    return color.name(QColor::HexArgb);
}

class PresenceStatusFace : public vennari::ScopedFace, public ScopeOf<PresenceScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(PresenceStatus)
    // The status's shown text, and the status its icon draws.
    Q_PROPERTY(QString code READ code NOTIFY stateChanged)
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString pillColor READ pillColor NOTIFY stateChanged)
    Q_PROPERTY(QString textColor READ textColor NOTIFY stateChanged)
    Q_PROPERTY(bool pending READ pending NOTIFY stateChanged)

public:
    // A status the service does not name here draws as Offline, as its text does.
    enum Status { Available, Busy, Offline };
    Q_ENUM(Status)
    static Status statusOf(UserPresenceStatusEnum status);

    using ScopedFace::ScopedFace;
    QString code() const { return look().code; }
    Status status() const;
    QString pillColor() const { return hex(look().pill); }
    QString textColor() const { return hex(look().text); }
    bool pending() const { return _pending; }
    // The menu's three choices in order (AVAILABLE, BUSY, OFFLINE).
    Q_INVOKABLE QString codeAt(int index) const;
    Q_INVOKABLE Status statusAt(int index) const;
    Q_INVOKABLE QString pillColorAt(int index) const;
    Q_INVOKABLE QString textColorAt(int index) const;
    // The user picked the menu's entry `index`.
    Q_INVOKABLE void choose(int index);

protected:
    void build(PresenceScope& scope) override;

private:
    PresenceLook look() const;
    bool _pending = false;
    Subscription _user;
    Subscription _failures;
};

// What both status dots share: the colour of the status they show and the one border colour.
class PresenceDotBase : public vennari::ScopedFace, public vennari::ScopeOf<PresenceScope> {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString color READ color NOTIFY stateChanged)
    Q_PROPERTY(QString borderColor READ borderColor CONSTANT)

public:
    using ScopedFace::ScopedFace;
    QString color() const { return hex(PresenceLook::of(shownStatus()).dot); }
    QString borderColor() const { return QStringLiteral("#fff2f1f8"); }

protected:
    // Also asked before the face has its scope, and after the scope is gone.
    virtual UserPresenceStatusEnum shownStatus() const = 0;
};

// A colleague's dot, by user id.
class PresenceDotFace : public vennari::PresenceDotBase {
    Q_OBJECT
    QML_NAMED_ELEMENT(PresenceDot)
    Q_PROPERTY(QString userId MEMBER _userId NOTIFY stateChanged)

public:
    using PresenceDotBase::PresenceDotBase;

protected:
    UserPresenceStatusEnum shownStatus() const override;
    void build(PresenceScope& scope) override;

private:
    QString _userId;
};

// The signed-in user's own dot.
class UserPresenceDotFace : public vennari::PresenceDotBase {
    Q_OBJECT
    QML_NAMED_ELEMENT(UserPresenceDot)

public:
    using PresenceDotBase::PresenceDotBase;

protected:
    UserPresenceStatusEnum shownStatus() const override;
    void build(PresenceScope& scope) override;
};

}  // namespace vennari
