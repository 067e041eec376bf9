// RouteViews: which QML file draws the page of a route, by the route's builder name. The one
// table of the feature views the shell shows; a builder without a view draws the placeholder
// page. Stateless; a singleton of the QML engine.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QStringList>

namespace vennari {

class RouteViewsFace : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(RouteViews)
    QML_SINGLETON
public:
    using QObject::QObject;
    // The view's address ("qrc:/qt/qml/..."), or empty text when the builder has none.
    Q_INVOKABLE static QString source(const QString& builder);
    // The views of the five tab roots, in tab order (those that have one).
    static QStringList tabPageSources();
};

}  // namespace vennari
