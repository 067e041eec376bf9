#include "app/components/toasts_face.h"

#include <algorithm>

#include "app/components/app_toast_controller.h"
#include "app/utils/restrictions/feature_restrictions.h"

namespace vennari {

ToastsFace::ToastsFace(QObject* parent) : StateHolderFace(parent) {
    follow(AppToastController::instance());
}

bool ToastsFace::visible() const {
    return AppToastController::instance().state().visible;
}
QString ToastsFace::message() const {
    return QString::fromStdString(AppToastController::instance().state().message);
}
QString ToastsFace::actionLabel() const {
    return QString::fromStdString(AppToastController::instance().state().actionLabel);
}
QString ToastsFace::icon() const {
    return QString::fromStdString(AppToastController::instance().state().icon);
}
void ToastsFace::act() {
    AppToastController::instance().act();
}
void ToastsFace::dismiss() {
    AppToastController::instance().dismiss();
}
void ToastsFace::showToast(const QString& text) {
    AppToastController::instance().showToast(text.toStdString());
}

void ToastsFace::showPlanRestriction(const QString& feature) {
    if (const auto restricted = restrictedFeatureOfKey(feature.toStdString()))
        AppToastController::instance().showToast(planRestrictionNotice(*restricted));
}

qreal ToastsFace::clearTop() const {
    qreal lowest = 0;
    for (const qreal bottom : _bars)
        lowest = std::max(lowest, bottom);
    return lowest;
}

void ToastsFace::keepClear(QObject* bar, qreal bottom) {
    if (!bar)
        return;
    const qreal before = clearTop();
    if (!_bars.contains(bar))
        connect(bar, &QObject::destroyed, this, [this, bar] {
            const qreal was = clearTop();
            _bars.remove(bar);
            if (clearTop() != was)
                Q_EMIT clearTopChanged();
        });
    _bars.insert(bar, std::max<qreal>(0, bottom));
    if (clearTop() != before)
        Q_EMIT clearTopChanged();
}

}  // namespace vennari
