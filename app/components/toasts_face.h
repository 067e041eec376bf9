// QML face of the application's toast (AppToastController), a per-engine singleton: the banner
// binds to it and its action control calls act().
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>

#include "app/core/state/state_holder_face.h"

namespace vennari {

class ToastsFace : public vennari::StateHolderFace {  // namespace written out for QML tooling
    Q_OBJECT
    QML_NAMED_ELEMENT(Toasts)
    QML_SINGLETON
    Q_PROPERTY(bool visible READ visible NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY stateChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY stateChanged)
    // Where the window's top bars that must stay usable end (the call header with its Hang up):
    // the banner shows below the lowest of them.
    Q_PROPERTY(qreal clearTop READ clearTop NOTIFY clearTopChanged)

public:
    explicit ToastsFace(QObject* parent = nullptr);

    bool visible() const;
    QString message() const;
    QString actionLabel() const;
    QString icon() const;

    Q_INVOKABLE void act();
    Q_INVOKABLE void dismiss();
    // The plain notice with "OK", for views that only report.
    Q_INVOKABLE void showToast(const QString& text);
    // The notice of a feature the user's plan lacks, by its restriction key ("mwb",
    // "voicemailDrop", "callSummary", ...); nothing for an unknown key.
    Q_INVOKABLE void showPlanRestriction(const QString& feature);

    qreal clearTop() const;
    // A bar at the window's top says where it ends (0: it shows nothing now); forgotten when the
    // bar goes.
    Q_INVOKABLE void keepClear(QObject* bar, qreal bottom);

Q_SIGNALS:
    void clearTopChanged();

private:
    QHash<QObject*, qreal> _bars;
};

}  // namespace vennari
