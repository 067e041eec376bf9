#include "app/features/settings/bloc/profile_settings/profile_bloc.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <exception>
#include <utility>

#include "app/features/settings/bloc/save_answer.h"
#include "app/features/settings/data/profile_settings/profile_service.h"
#include "app/loggers/app_logger.h"

namespace vennari {

namespace {

// The picture types the service takes, as their content names them.
bool isPictureType(const QMimeType& type) {
    static const QStringList kinds{"image/png", "image/jpeg", "image/gif", "image/webp"};
    return type.isValid() && kinds.contains(type.name());
}

}  // namespace

std::string profilePictureProblem(const std::string& path) {
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    if (!info.isFile() || !info.isReadable())
        return kProfilePictureUnreadable;
    if (info.size() > kMaxProfilePictureBytes)
        return kProfilePictureTooLarge;
    if (info.size() == 0)
        return kProfilePictureEmpty;
    QFile picture(file);
    if (!picture.open(QIODevice::ReadOnly))
        return kProfilePictureUnreadable;
    if (!isPictureType(QMimeDatabase().mimeTypeForData(picture.read(4096))))
        return kProfilePictureNotAnImage;
    return {};
}

std::optional<graphql::InputUpdateUserImageInput> profileImageInput(const std::string& id,
                                                                    const std::string& path) {
    const QString file = QString::fromStdString(path);
    const QFileInfo info(file);
    if (!info.isFile() || info.size() > kMaxProfilePictureBytes)
        return std::nullopt;
    QFile picture(file);
    if (!picture.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = picture.read(kMaxProfilePictureBytes + 1);
    if (bytes.size() > kMaxProfilePictureBytes || bytes.isEmpty())
        return std::nullopt;  // changed since it was picked
    const QMimeType type = QMimeDatabase().mimeTypeForData(bytes);
    if (!isPictureType(type))
        return std::nullopt;
    const QString name = info.fileName();
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    if (!type.suffixes().contains(extension.toLower()))
        extension = type.preferredSuffix();
    return graphql::InputUpdateUserImageInput({.id = id,
                                               .file = bytes.toBase64().toStdString(),
                                               .fileType = type.name().toStdString(),
                                               .fileExtension = extension.toStdString()});
}

ProfileBloc::ProfileBloc(Dependencies dependencies)
    : Bloc("ProfileBloc", ProfileState{}), _deps(std::move(dependencies)) {
    on(&ProfileBloc::onLoad);
    on(&ProfileBloc::onOpen);
    on(&ProfileBloc::onClose);
    on(&ProfileBloc::onLocale);
    on(&ProfileBloc::onImage);
    on(&ProfileBloc::onSave);
}

void ProfileBloc::load(Emitter<ProfileState>& emit, bool editing) {
    _selectedLocale.reset();
    _imagePath.reset();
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

void ProfileBloc::onImage(OnProfileImageChangedEvent event, Emitter<ProfileState> emit) {
    if (state().kind != ProfileState::Kind::loaded || state().saving)
        return;
    auto next = state();
    if (auto problem = profilePictureProblem(event.path); !problem.empty()) {
        next.error = std::move(problem);
    } else {
        _imagePath = event.path;
        next.pickedImage = event.path;
        next.error.clear();
    }
    emit(std::move(next));
}

QCoro::Task<> ProfileBloc::sendPicture(Emitter<ProfileState> emit, std::string userId,
                                       std::string path) {
    auto input = profileImageInput(userId, path);
    if (!input) {
        Log::d("ProfileBloc: the picture was not sent: it cannot be read or is too large");
        co_return;
    }
    try {
        auto sending = _deps.service->updateUserImage(std::move(*input));
        const bool taken = co_await std::move(sending);
        if (emit.isDone() || !taken)
            co_return;
        auto fetching = _deps.service->fetchUser();
        const auto fetched = co_await std::move(fetching);
        if (emit.isDone() || !fetched)
            co_return;
        if (_deps.updateUser)
            _deps.updateUser(*fetched);
    } catch (const std::exception& e) {
        Log::d(std::string("ProfileBloc: the picture was not saved: ") + e.what());
    }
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
    if (_imagePath && state().user) {
        auto picture = sendPicture(emit, state().user->id, *_imagePath);
        co_await std::move(picture);
        if (emit.isDone())
            co_return;
    }
    auto pending = answerOrRefusal(
        _deps.service->updateUser(graphql::InputUpdateUserInput(
            {.firstName = event.firstName, .lastName = event.lastName, .locale = _selectedLocale})),
        "ProfileBloc: the profile was not saved");
    const std::optional<graphql::User> answer = co_await std::move(pending);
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
