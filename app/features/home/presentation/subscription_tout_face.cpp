#include "app/features/home/presentation/subscription_tout_face.h"

#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/subscription_touts/bloc/subscription_touts_bloc.h"
#include "app/loggers/app_logger.h"
#include "app/main/app_scope.h"
#include "app/main/app_session.h"
#include "platform/preferences/preference_store.h"

namespace vennari {
namespace {

const UserStateReader* gTestUser = nullptr;
platform::PreferenceStore* gTestPreferences = nullptr;

// The application's plain preferences, opened once; none when the file cannot be read (the
// notice then stays hidden, and the file is left as it is).
platform::PreferenceStore* appPreferences() {
    std::string error;
    auto* store = platform::sharedAppPreferences(&error);
    static bool logged = false;
    if (!store && !logged) {
        logged = true;
        Log::e("SubscriptionToutsBloc: the preferences could not be read: " + error);
    }
    return store;
}

}  // namespace

SubscriptionToutFace::SubscriptionToutFace(QObject* parent) : ScopedFace(parent) {}
SubscriptionToutFace::~SubscriptionToutFace() = default;

void SubscriptionToutFace::setSourcesForTesting(const UserStateReader* user,
                                                platform::PreferenceStore* preferences) {
    gTestUser = user;
    gTestPreferences = preferences;
}

void SubscriptionToutFace::build(AppScope& scope) {
    const UserStateReader* user = gTestUser;
    if (!user && scope.session())
        user = scope.session()->userBloc();
    if (!user)
        return;  // no signed-in user holder: nothing to tell
    auto* preferences = gTestUser ? gTestPreferences : appPreferences();
    _bloc = std::make_unique<SubscriptionToutsBloc>(*user, preferences, scope.clock());
    follow(*_bloc);
}

bool SubscriptionToutFace::shown() const {
    return _bloc && _bloc->state().kind == SubscriptionToutsState::Kind::visible;
}

QString SubscriptionToutFace::plan() const {
    return _bloc ? QString::fromStdString(_bloc->state().plan) : QString();
}

QString SubscriptionToutFace::upSell() const {
    return shown() ? QString::fromStdString(_bloc->upSellText()) : QString();
}

QString SubscriptionToutFace::message() const {
    if (!shown())
        return {};
    return QStringLiteral("You are on the <b>%1</b> subscription plan. %2")
        .arg(plan().toHtmlEscaped(), upSell().toHtmlEscaped());
}

QString SubscriptionToutFace::planWord() const {
    return QString::fromStdString(toutPlanWord(plan().toStdString()));
}

void SubscriptionToutFace::show() {
    if (_bloc)
        _bloc->add(ShowSubscriptionToutEvent{SubscriptionToutsBloc::kCallsContext});
}

void SubscriptionToutFace::acknowledge() {
    if (_bloc)
        _bloc->add(MarkToutAsSeenEvent{SubscriptionToutsBloc::kCallsContext});
}

}  // namespace vennari
