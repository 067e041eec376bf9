// ProfileBloc: the profile page and its editor. It shows the stored user; the editor's save goes
// to the service first, and only a user the service answered with is handed to the user state
// holder, which stores it, so the page never shows a change the service has not taken. A
// refused or failed save keeps the editor open with what was typed and says so; the page still
// shows the stored user. A picked picture goes first, inline as base64, and only up to
// kMaxProfilePictureBytes; a refused picture is not reported and the names are still saved.
// Page-level: the profile page's face creates it. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/core/state/bloc.h"
#include "app/features/auth/user/domain/entities/user.h"
#include "app/graphql/generated/schema_inputs.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

class ProfileService;

struct OnLoadProfileEvent {};
struct OnOpenEditProfileEvent {};
struct OnCloseEditProfileEvent {};
// Empty text: "System Default".
struct OnLocaleChangedEvent {
    std::string locale;
};
// A picture file picked in the editor, by its local path.
struct OnProfileImageChangedEvent {
    std::string path;
};
struct OnSaveProfileEvent {
    std::string firstName;
    std::string lastName;
};

struct ProfileState {
    enum class Kind { initial, loaded };
    Kind kind = Kind::initial;
    std::optional<User> user;
    bool editing = false;
    bool saving = false;
    // The local file of the picture picked in this editor; empty until one is picked.
    std::string pickedImage;
    // Shown by the editor after a save the service did not take; empty otherwise.
    std::string error;
    bool operator==(const ProfileState&) const = default;
};

// The text of a save the service did not take.
inline constexpr const char* kProfileSaveFailed = "Something went wrong";
// The picture goes inline in the request, read whole into memory: larger files are refused
// when picked.
inline constexpr long long kMaxProfilePictureBytes = 5LL * 1024 * 1024;
inline constexpr const char* kProfilePictureTooLarge = "Pick a picture of 5 MB or less";
inline constexpr const char* kProfilePictureUnreadable = "The picture cannot be read";
inline constexpr const char* kProfilePictureEmpty = "The picture file is empty";
inline constexpr const char* kProfilePictureNotAnImage =
    "The file is not a picture: pick a PNG, JPEG, GIF or WebP image";

// What is wrong with the file at `path` as a profile picture, judged by its size and its
// content (never its name); empty when it may be sent.
std::string profilePictureProblem(const std::string& path);

// The updateUserImage input for the picture at `path` of user `id`: the file as base64, its
// MIME type as its content says, and the name's extension when it is one of that type's (else
// the type's own). None when the file cannot be read, is empty, over the limit or no picture.
std::optional<graphql::InputUpdateUserImageInput> profileImageInput(const std::string& id,
                                                                    const std::string& path);

class ProfileBloc : public Bloc<ProfileState> {
public:
    struct Dependencies {
        std::function<std::optional<User>()> storedUser;
        // The user state holder's OnUpdateUserEvent: stores the returned user.
        std::function<void(const graphql::User&)> updateUser;
        ProfileService* service = nullptr;  // must outlive the holder
        std::function<void(const std::string&)> track;
    };
    explicit ProfileBloc(Dependencies dependencies);

    const std::optional<std::string>& selectedLocale() const { return _selectedLocale; }
    const std::optional<std::string>& imagePath() const { return _imagePath; }

private:
    void onLoad(OnLoadProfileEvent, Emitter<ProfileState> emit);
    void onOpen(OnOpenEditProfileEvent, Emitter<ProfileState> emit);
    void onClose(OnCloseEditProfileEvent, Emitter<ProfileState> emit);
    void onLocale(OnLocaleChangedEvent event, Emitter<ProfileState> emit);
    void onImage(OnProfileImageChangedEvent event, Emitter<ProfileState> emit);
    // The picked picture to the service, and the user fetched again once it took it.
    QCoro::Task<> sendPicture(Emitter<ProfileState> emit, std::string userId, std::string path);
    QCoro::Task<> onSave(OnSaveProfileEvent event, Emitter<ProfileState> emit);
    void load(Emitter<ProfileState>& emit, bool editing);

    Dependencies _deps;
    std::optional<std::string> _selectedLocale;
    std::optional<std::string> _imagePath;
};

}  // namespace vennari
