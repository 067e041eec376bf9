#include "app/features/menu/profile_settings/bloc/profile_bloc.h"

#include <exception>
#include <utility>

#include "app/features/menu/profile_settings/data/profile_service.h"
#include "app/loggers/app_logger.h"

namespace vennari {

ProfileBloc::ProfileBloc(Dependencies dependencies)
    : Bloc("ProfileBloc", ProfileState{}), _deps(std::move(dependencies)) {
    on(&ProfileBloc::onLoad);
    on(&ProfileBloc::onOpen);
    on(&ProfileBloc::onClose);
    on(&ProfileBloc::onLocale);
    on(&ProfileBloc::onSave);
}

void ProfileBloc::load(Emitter<ProfileState>& emit, bool editing) {
    _selectedLocale.reset();
    auto user = _deps.storedUser ? _deps.storedUser() : std::nullopt;
    if (!user)
        return;  // no stored user: the page stays empty
    ProfileState next;
    next.kind = ProfileState::Kind::loaded;
    next.user = std::move(user);
    next.editing = editing;
    emit(std::move(next));
}

void ProfileBloc::onLoad(OnLoadProfileEvent, Emitter<ProfileState> emit) {
    load(emit, false);
}

void ProfileBloc::onOpen(OnOpenEditProfileEvent, Emitter<ProfileState> emit) {
    if (state().kind != ProfileState::Kind::loaded)
        return;
    auto next = state();
    next.editing = true;
    next.error.clear();
    emit(std::move(next));
}

void ProfileBloc::onClose(OnCloseEditProfileEvent, Emitter<ProfileState> emit) {
    if (state().saving)
        return;  // the answer decides
    auto next = state();
    next.editing = false;
    next.error.clear();
    emit(std::move(next));
}

void ProfileBloc::onLocale(OnLocaleChangedEvent event, Emitter<ProfileState>) {
    _selectedLocale = std::move(event.locale);
}

QCoro::Task<> ProfileBloc::onSave(OnSaveProfileEvent event, Emitter<ProfileState> emit) {
    if (state().kind != ProfileState::Kind::loaded || !state().editing || state().saving ||
        !_deps.service)
        co_return;
    if (_deps.track)
        _deps.track("Click OnSaveProfile");
    auto saving = state();
    saving.saving = true;
    saving.error.clear();
    emit(saving);
    std::optional<graphql::User> answer;
    try {
        auto pending = _deps.service->updateUser(graphql::InputUpdateUserInput(
            {.firstName = event.firstName, .lastName = event.lastName, .locale = _selectedLocale}));
        answer = co_await std::move(pending);
    } catch (const std::exception& e) {
        Log::d(std::string("ProfileBloc: the profile was not saved: ") + e.what());
    } catch (...) {
        Log::d("ProfileBloc: the profile was not saved");
    }
    if (emit.isDone())
        co_return;
    if (!answer) {
        auto refused = state();
        refused.saving = false;
        refused.error = kProfileSaveFailed;
        emit(std::move(refused));
        co_return;
    }
    if (_deps.updateUser)
        _deps.updateUser(*answer);
    load(emit, false);
}

}  // namespace vennari
