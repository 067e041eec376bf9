/*
 * Listens for the logging key through an event filter on the item's window. Changes of the enabled
 * state and of the scene both end in watch, which keeps the filter on at most one window and takes
 * it off while the item is disabled.
 */
#include "app/features/settings/presentation/logging_key.h"

#include <QKeyEvent>
#include <QQuickWindow>

namespace vennari {

LoggingKey::LoggingKey(QQuickItem* parent) : QQuickItem(parent) {
    // Enabled follows the owner's binding and its ancestors; the window follows the scene.
    connect(this, &QQuickItem::enabledChanged, this, [this] { watch(window()); });
}

LoggingKey::~LoggingKey() {
    watch(nullptr);
}

bool LoggingKey::answers(const QKeyEvent& event, bool repeats) {
    return event.type() == QEvent::KeyPress && (repeats || !event.isAutoRepeat()) &&
           event.key() == Qt::Key_D &&
           (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
}

bool LoggingKey::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _watched && event->type() == QEvent::KeyPress && isEnabled() &&
        answers(*static_cast<QKeyEvent*>(event), _repeats))
        Q_EMIT pressed();
    // Passed on: the rest of the window sees the key too.
    return false;
}

void LoggingKey::itemChange(ItemChange change, const ItemChangeData& value) {
    // The window is null when the item leaves its scene, and watch then removes the filter.
    if (change == ItemSceneChange)
        watch(value.window);
    QQuickItem::itemChange(change, value);
}

void LoggingKey::watch(QQuickWindow* window) {
    QQuickWindow* wanted = isEnabled() ? window : nullptr;
    if (wanted == _watched)
        return;
    // The QPointer clears itself when its window is destroyed, so the filter is never removed from
    // a dead window.
    if (_watched)
        _watched->removeEventFilter(this);
    _watched = wanted;
    if (_watched)
        _watched->installEventFilter(this);
}

}  // namespace vennari
