// QML face of ShellCubit for the placeholder root view.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QString>
#include <memory>

#include "app/core/state/state_holder_face.h"

class QQmlEngine;
class QJSEngine;

namespace vennari {

class ShellCubit;

class ShellFace : public StateHolderFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(Shell)
    QML_SINGLETON
    Q_PROPERTY(QString nativeBridge READ nativeBridge NOTIFY stateChanged)

public:
    explicit ShellFace(QObject* parent = nullptr);
    ~ShellFace() override;
    static ShellFace* create(QQmlEngine*, QJSEngine*);

    // "checking", "connected" or "unavailable".
    QString nativeBridge() const;

private:
    std::unique_ptr<ShellCubit> _cubit;
};

}  // namespace vennari
