// ProfileBloc: the profile page and its editor. It shows the stored user; the editor's save goes
// to the service first, and only a user the service answered with is handed to the user state
// holder, which stores it, so the page never shows a change the service has not taken. A
// refused or failed save keeps the editor open with what was typed and says so; the page still
// shows the stored user. Page-level: the profile page's face creates it. UI thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/core/state/bloc.h"
#include "app/features/auth/user/domain/entities/user.h"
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
    // Shown by the editor after a save the service did not take; empty otherwise.
    std::string error;
    bool operator==(const ProfileState&) const = default;
};

// The text of a save the service did not take.
inline constexpr const char* kProfileSaveFailed = "Something went wrong";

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

private:
    void onLoad(OnLoadProfileEvent, Emitter<ProfileState> emit);
    void onOpen(OnOpenEditProfileEvent, Emitter<ProfileState> emit);
    void onClose(OnCloseEditProfileEvent, Emitter<ProfileState> emit);
    void onLocale(OnLocaleChangedEvent event, Emitter<ProfileState> emit);
    QCoro::Task<> onSave(OnSaveProfileEvent event, Emitter<ProfileState> emit);
    void load(Emitter<ProfileState>& emit, bool editing);

    Dependencies _deps;
    std::optional<std::string> _selectedLocale;
};

}  // namespace vennari
