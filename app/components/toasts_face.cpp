#include "app/components/toasts_face.h"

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

}  // namespace vennari
