// UserBloc: the application-wide state holder of the signed-in user. After sign-in it starts
// from the stored user or from the service, keeps the stored user, the company and the backup
// SIP credentials current, picks the SIP account meant for this platform, holds the user's
// presence, opens the real-time subscriptions once a user has been fetched, and refetches on a
// DDI update or when connectivity returns after a failed fetch. It owns the phone-number state
// holder. Its getters answer what features ask of the user's role, plan and settings; each
// reads the stored user and company afresh.
//
// Entry points of the sign-in flow (what AppBloc calls through appbloc::UserBloc):
//   startUserInit()        signed in: add StartUserInit (runs only while ServiceClient says so);
//   setFetchedUserValue()  signed out: the fetch state goes back to notFetched.
// Presence hooks of sign-in/out: add OnUpdatePresenceStatusEvent (AVAILABLE is set by every
// successful fetch), or call setPresenceOffline() before signing out.
//
// The call layer reads the SIP account from sipCredentialsStream(): a replaying stream that
// carries the account chosen for this platform (username, password, device type, server
// addresses) each time a UserFetchedState with one is emitted; sipCredentials() is its latest.
//
// UI thread; created by the root view, lives for the window. Its listeners on connectivity and
// the subscription manager end with it.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/bloc/app_bloc_ports.h"
#include "app/core/state/bloc.h"
#include "app/features/auth/company/domain/entities/company.h"
#include "app/features/auth/user/bloc/user_event.h"
#include "app/features/auth/user/bloc/user_phone_numbers_bloc.h"
#include "app/features/auth/user/bloc/user_state.h"
#include "app/utils/restrictions/feature_restrictions.h"

namespace vennari {

class AppBloc;
class AppStorage;
class UserService;
class PresenceService;
class LocalDataSource;
class UserRepository;
class UserSaveUseCase;
class UserGetUseCase;

class UserBloc : public Bloc<UserState>, public appbloc::UserBloc, public UserStateReader {
public:
    // Empties every store file of the user's records (a change of user, or a sign-out).
    void clearAllStores();
    // What the holder talks to; a null member is the process-wide default.
    struct Dependencies {
        AppBloc* appBloc = nullptr;  // null: nothing is told (tests of the holder alone)
        std::shared_ptr<UserService> userService;
        std::shared_ptr<PresenceService> presenceService;
        AppStorage* storage = nullptr;
        // The connectivity manager's current flag and change stream.
        std::function<bool()> isOnline;
        BroadcastStream<bool>* connectivity = nullptr;
        // The subscription manager: its DDI-update stream and its opening of the feeds.
        BroadcastStream<graphql::MutationUserResult>* ddiUpdates = nullptr;
        std::function<QCoro::Task<>()> initializeSubscriptions;
        // A signal after which the user's presence is asked of the service again; none until
        // the subscription manager offers one.
        BroadcastStream<bool>* subscriptionTimeouts = nullptr;
        // The backup SIP credentials' writer.
        std::function<QCoro::Task<>(user::Credentials)> saveBackupCredentials;
        // Analytics of the fetched user; null: none.
        std::function<void(const User&)> identifyUser;
        std::function<void(const std::string&)> track;
        // The platform's device type ("windows" on the product's platform).
        std::string platformDeviceType;
    };

    explicit UserBloc(Dependencies dependencies);
    ~UserBloc() override;

    // appbloc::UserBloc
    void startUserInit() override;
    // Signing out: the fetch state goes back to notFetched.
    void setFetchedUserValue() override {
        _signedOut = true;
        setFetchedUserValue(UserFetchStatusEnum::notFetched);
    }
    void setFetchedUserValue(UserFetchStatusEnum value);
    // Signed out: the stores are emptied (clearAllStores).
    void clearUserData() override {
        _signedOut = true;
        clearAllStores();
    }
    // The rating offer's switches, from the stored company and user settings.
    appbloc::CallFeedbackSettings callFeedback() const override;
    std::vector<std::string> summaryUserIds() const override;

    UserFetchStatusEnum userFetchState() const { return _fetchState; }
    BroadcastStream<UserFetchStatusEnum>& isUserFetchedStream() { return _fetchStates; }
    ReplayLatestStream<user::Credentials>& sipCredentialsStream() { return _sipCredentials; }
    std::optional<user::Credentials> sipCredentials() const { return _sipCredentials.latest(); }
    // The user's own status change that did not take (refused, failed or without a stored
    // user): no state follows it, so the chooser learns here that it waits for nothing.
    BroadcastStream<UserPresenceStatusEnum>& presenceUpdateFailures() { return _presenceFailures; }
    UserPhoneNumbersBloc& phoneNumbersBloc() { return *_phoneNumbersBloc; }
    bool needsResync() const { return _needsResync; }
    // Where a settings feature hands the user record its save got back from the service
    // (OnUpdateUserEvent to this holder). A page's save may answer after the page, or the
    // session, has gone: called once this holder is closed or gone, it does nothing.
    std::function<void(const graphql::User&)> updater() {
        return [this, token = lifeToken()](const graphql::User& answer) {
            if (token.alive())
                add(OnUpdateUserEvent{answer});
        };
    }

    // The user's presence as the application value; OFFLINE before any is known.
    UserPresenceStatusEnum presenceStatus() const;
    // Sets the user offline at the service before sign-out; false when not accepted.
    QCoro::Task<bool> setPresenceOffline();

    std::optional<user::Credentials> getCredentialsByPlatform(
        const std::vector<user::Credentials>& credentials) const;
    static User convertSchemaUserToDomain(const graphql::User& user);
    // The stored company as the company fetch writes it.
    static Company companyFromService(const graphql::Company& company);
    QCoro::Task<> fetchCompany();

    // Getters over the stored user and company (UserStateReader and the feature questions).
    std::optional<User> storedUser() const override;
    std::optional<Company> company() const override;
    std::optional<user::UserSettings> userSettings() const override;
    bool isAccessToCRMContacts() const override;
    std::string sourceLocale() const override;
    bool isAdmin() const;
    bool isSupervisor() const;
    bool isAgent() const;
    bool isShowLiveFeedTab() const;
    bool hasSmsPermission() const;
    bool isKestraCallEnabled() const override;
    bool hasUserAiAutoNotePermission() const;
    bool hasCompanyAiAutoNotePermission() const;
    bool hasAIAutonoteFeaturePermission() const;
    bool hasCallRecordingPermission() const;
    bool hasCompanyCallRecordingPermission() const;
    bool hasCallRecordingFeature() const;
    bool hasCompanyCallRecordingConsent() const;
    bool isMWBSettings() const;
    bool crmNotesAndCategoriesInSoftPhone() const;
    bool isNoteLocationSoftPhone() const;
    bool hasUserAutoAnswerPermission() const;
    bool hasCompanyAutoAnswerPermission() const;
    bool hasAutoAnswerFeaturePermission() const;
    bool isVoicemailDropEnabled() const;
    std::optional<std::string> companyCallRecordingConsentMessage() const;
    bool hasAutoDetectLangForTranscription() const;
    bool canPauseResume() const;
    bool userAutoCallRecording() const;
    bool isDeskPhoneC2CDefaultDevice() const;
    bool isSoftPhoneC2CDefaultDevice() const;
    bool notesInCrm() const;
    bool crmOpenDeeplinkEnabled() const;
    bool crmOpenDeeplinkInbound() const;
    bool crmOpenDeeplinkOutbound() const;
    bool shouldOpenCrmDeeplinkForDirection(bool isInbound) const;
    bool isAccessToCrmContactsFromSettingsOrPlanRestriction() const;
    std::optional<user::Product> product() const;
    std::string productName() const;

    // The platform's locale name, for sourceLocale; tests replace it.
    static inline std::function<std::string()> platformLocale;

    void close() override;

private:
    QCoro::Task<> onStartUserInit(StartUserInit, Emitter<UserState> emit);
    QCoro::Task<> onReadUserFromStore(ReadUserFromStoreEvent, Emitter<UserState> emit);
    QCoro::Task<bool> keepBackupCredentials(user::Credentials credentials, Emitter<UserState> emit);
    void refreshTokenIfRefused(const std::exception_ptr& failure);
    QCoro::Task<> onFetchUser(FetchUserEvent event, Emitter<UserState> emit);
    QCoro::Task<> onSetupOfflineStorage(SetupOfflineStorageEvent event, Emitter<UserState> emit);
    QCoro::Task<> onWriteUserToStore(WriteUserToStoreEvent event, Emitter<UserState> emit);
    QCoro::Task<> onRefreshOnDdi(RefreshUserOnDdiUpdateEvent, Emitter<UserState> emit);
    void onRefreshUserToStore(RefreshUserToStoreEvent event, Emitter<UserState> emit);
    void onUpdateUser(OnUpdateUserEvent event, Emitter<UserState> emit);
    void onOnUpdatePresence(OnUpdatePresenceStatusEvent event, Emitter<UserState> emit);
    QCoro::Task<> onUpdatePresence(UpdatePresenceStatusEvent event, Emitter<UserState> emit);
    void onUserPresence(UpdateUserPresenceEvent event, Emitter<UserState> emit);
    void onBroadcastPresence(BroadcastUserPresenceStatusEvent event, Emitter<UserState> emit);
    QCoro::Task<> onSubscriptionTimeout(SubscriptionTimeoutEvent, Emitter<UserState> emit);
    void onFetchPhoneNumbersRequest(OnFetchUsersPhoneNumbersEvent, Emitter<UserState>);
    void onFetchPhoneNumbers(FetchUsersPhoneNumbers, Emitter<UserState>);
    void onUpdateDefaultNumber(OnUpdateDefaultPhoneNumberEvent event, Emitter<UserState>);

    QCoro::Task<> verifyCustomerIdentity();
    void saveUser(const graphql::User& user, const std::string& customerId);
    void keepStoredIdentity(User& domain) const;
    void publish(Emitter<UserState>& emit, UserState state);
    void reportKestraEntitlement();
    bool online() const;
    // Whether the session a fetch began in (`session`) has ended: signed out since, or signed in
    // anew. What such a fetch brings back belongs to no one on screen.
    bool sessionEnded(std::uint64_t session) const;

    Dependencies _deps;
    AppStorage& _storage;
    std::unique_ptr<LocalDataSource> _local;
    std::shared_ptr<UserRepository> _repository;
    std::unique_ptr<UserSaveUseCase> _save;
    std::unique_ptr<UserGetUseCase> _get;
    std::unique_ptr<UserPhoneNumbersBloc> _phoneNumbersBloc;
    std::optional<graphql::UserPresenceStatusEnum> _presenceStatus;
    UserFetchStatusEnum _fetchState = UserFetchStatusEnum::notFetched;
    BroadcastStream<UserFetchStatusEnum> _fetchStates;
    ReplayLatestStream<user::Credentials> _sipCredentials;
    BroadcastStream<UserPresenceStatusEnum> _presenceFailures;
    bool _needsResync = false;
    std::uint64_t _session = 0;  // sign-ins seen
    bool _signedOut = false;     // since the last sign-in
    bool _kestraEntitlementReported = false;
    std::vector<Subscription> _listeners;
};

}  // namespace vennari
