#include "tests/support/quick_harness.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <cstdio>

#include "tests/support/qt_wait.h"
#include "tests/support/tap_sweep.h"

namespace vennari::test {
QQuickItem* findItem(QQuickItem* item, const QString& objectName) {
    if (!item)
        return nullptr;
    if (item->objectName() == objectName)
        return item;
    for (auto* child : item->childItems())
        if (auto* hit = findItem(child, objectName))
            return hit;
    return nullptr;
}

QuickHarness::QuickHarness() : _view(std::make_unique<QQuickView>()) {
    _view->setResizeMode(QQuickView::SizeRootObjectToView);
    _view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    setAnimated(false);
}

void QuickHarness::setAnimated(bool animated) {
    // The Theme is a singleton of this engine: the kit is imported once so that it exists.
    QQmlComponent setter(_view->engine());
    setter.setData(
        QByteArrayLiteral("import QtQml\nimport Vennari.Kit\nQtObject { property bool "
                          "instant: true; Component.onCompleted: Theme.instant = instant }"),
        QUrl());
    // A test whose views do without the kit has no Theme to set.
    if (setter.isReady())
        std::unique_ptr<QObject>(setter.createWithInitialProperties({{"instant", !animated}}));
}

QuickHarness::~QuickHarness() = default;

bool QuickHarness::load(const QUrl& source, QSize size) {
    _view->resize(size);
    _view->setSource(source);
    if (_view->status() != QQuickView::Ready) {
        for (const auto& error : _view->errors())
            std::fprintf(stderr, "QML: %s\n", qPrintable(error.toString()));
        return false;
    }
    _view->show();
    return QTest::qWaitForWindowExposed(_view.get());
}

QQuickItem* QuickHarness::find(const QString& objectName) const {
    return findItem(_view->contentItem(), objectName);
}

bool QuickHarness::hidden(const QString& objectName) const {
    auto* found = find(objectName);
    return !found || !found->isVisible();
}

bool QuickHarness::click(const QString& objectName) {
    auto* item = find(objectName);
    if (!item || !item->isVisible())
        return false;
    QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(_view.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

void QuickHarness::type(const char* characters) {
    for (const char* c = characters; *c; ++c)
        QTest::keyClick(_view.get(), *c);
}

bool QuickHarness::framesDrawn(int frames, std::chrono::milliseconds limit) {
    int drawn = 0;
    const auto counting =
        QObject::connect(_view.get(), &QQuickWindow::frameSwapped, [&] { ++drawn; });
    bool done = true;
    for (int i = 0; i < frames && done; ++i) {
        const int before = drawn;
        _view->update();
        done = waitUntil([&] { return drawn > before; }, limit);
    }
    QObject::disconnect(counting);
    return done;
}

QString QuickHarness::screenshot(const QString& name) {
    QString dir =
        qEnvironmentVariable("VENNARI_BINARY_DIR", QDir::currentPath()) + "/tests/screenshots";
    QDir().mkpath(dir);
    QString path = dir + "/" + name + ".png";
    _view->grabWindow().save(path);
    if (_sweepTaps)
        for (const QString& stray : strayTaps())
            ADD_FAILURE() << qPrintable(name) << ": " << qPrintable(stray);
    return path;
}

QStringList QuickHarness::strayTaps() {
    return sweepStrayTaps(*_view);
}

}  // namespace vennari::test
