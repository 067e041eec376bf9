// QML face of a secondary window: what it shows, from the arguments the entry point parsed.
// When the window's view goes away, the leftover-process clean-up runs again.
#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/main/scoped_face.h"
#include "app/main/secondary_window.h"

namespace vennari {

class SecondaryWindowFace : public vennari::ScopedFace {  // namespace written out for QML tooling
    Q_OBJECT
    QML_NAMED_ELEMENT(SecondaryWindowModel)
    Q_PROPERTY(QString viewName READ viewName NOTIFY stateChanged)
    Q_PROPERTY(QString text READ text NOTIFY stateChanged)
    Q_PROPERTY(bool dark READ dark NOTIFY stateChanged)

public:
    explicit SecondaryWindowFace(QObject* parent = nullptr);
    ~SecondaryWindowFace() override;

    QString viewName() const;
    QString text() const;
    bool dark() const { return _window.darkTheme(); }

protected:
    void build(AppScope& scope) override;

private:
    SecondaryWindow _window;
    bool _built = false;
};

}  // namespace vennari
