// LoggingKey: the Ctrl+D (or Meta+D) handler of the side menu and the settings hub. While it is
// enabled and in a window it watches that window's key presses and says `pressed` once per
// key-down of D with Control or Meta held: an auto-repeated press, as a held key sends, and the
// release say nothing, unless `repeats` is set (the hub's handler, which answers every repeat
// too). It never takes the key, so the press still reaches the rest of the window (a shortcut
// would swallow it).
// UI thread; owned by the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickItem>

class QQuickWindow;

namespace vennari {

class LoggingKey : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The key as a sequence, for the binary's test driver, which presses it as a person does.
    Q_PROPERTY(QString sequence READ sequence CONSTANT)
    // Auto-repeated presses answer too.
    Q_PROPERTY(bool repeats MEMBER _repeats NOTIFY repeatsChanged)
public:
    explicit LoggingKey(QQuickItem* parent = nullptr);
    ~LoggingKey() override;
    static QString sequence() { return QStringLiteral("Ctrl+D"); }

    // True for the key-down this handler answers: D with Control or Meta, a repeat only when
    // repeats are answered.
    static bool answers(const QKeyEvent& event, bool repeats = false);

Q_SIGNALS:
    void pressed();
    void repeatsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void watch(QQuickWindow* window);
    QPointer<QQuickWindow> _watched;
    bool _repeats = false;
};

}  // namespace vennari
