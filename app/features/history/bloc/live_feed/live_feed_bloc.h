// LiveFeedBloc: the live feed of the company's ringing and ongoing calls that the signed-in user
// may see. Pages come from LiveFeedFetchUseCase (100 a page, the page number sent as the offset);
// the live-call stream keeps them current; a one-second tick lets the views' waiting and talking
// times run (the list itself is not re-ordered by a tick); the four filters and the search choose
// the entries; monitor, whisper and barge requests go to the service. It also follows the user's
// own entries (ongoing call, desk-phone call, CRM link, campaign data of the active call).
//
// Application-wide: the root view creates it with LiveFeedFilterBloc and keeps it for the life of
// the window. UI thread only. LiveFeedFilterBloc is the filter pills' holder.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/state/bloc.h"
#include "app/features/history/data/live_feed/live_feed_repository.h"

namespace vennari {

struct LiveFeedFilterState {
    enum class Kind { initial, all, waiting, ongoing, myCalls };
    Kind kind = Kind::initial;
    bool all() const { return kind == Kind::initial || kind == Kind::all; }
    bool waiting() const { return kind == Kind::waiting; }
    bool ongoing() const { return kind == Kind::ongoing; }
    bool myCalls() const { return kind == Kind::myCalls; }
    bool operator==(const LiveFeedFilterState&) const = default;
};
struct OnAllLiveFeedFilterEvent {};
struct OnWaitingLiveFeedFilterEvent {};
struct OnGoingLiveFeedFilterEvent {};
struct OnMyCallsLiveFeedFilterEvent {};

class LiveFeedFilterBloc : public Bloc<LiveFeedFilterState> {
public:
    LiveFeedFilterBloc();
};

struct LiveFeedState {
    enum class Kind {
        initial,
        loading,
        loaded,
        reset,
        waiting,
        inProgress,
        removed,
        timerUpdate,
        mwbResult,
        mwbInitial,
    };
    Kind kind = Kind::initial;
    std::vector<LiveFeed> liveFeeds;
    std::optional<DateTime> tickTime;  // timerUpdate
    bool success = false;              // mwbResult
    std::string message;               // mwbResult
    bool operator==(const LiveFeedState&) const = default;
};

struct FetchLiveFeedEvent {};
// The list view reached its end (named apart from the contacts' LoadMoreEvent).
struct LiveFeedLoadMoreEvent {};
struct OnSearchLiveFeedEvent {
    std::string search;
};
struct AllFilterLiveFeedEvent {};
struct WaitingFilterLiveFeedEvent {};
struct OnGoingFilterLiveFeedEvent {};
struct MyCallsFilterLiveFeedEvent {};
struct LiveFeedTimerUpdateEvent {
    DateTime tick{};
};
struct LiveFeedSocketEvent {
    LiveFeed entry;
    OptText userId;
};
struct AttendedTransferLiveFeedEvent {
    LiveFeed entry;
};
struct FetchQueueCallUserEvent {
    std::string userId;
    LiveFeed entry;
    int position = 0;
};
struct MWBLiveFeedEvent {
    LiveFeed entry;
    std::string option;  // "Monitor", "Whisper" or "Barge"
};
struct UserLiveFeedResetEvent {};
struct UserLiveFeedResetC2cContactIdEvent {};

// The contact of a live-feed entry, as far as the feed uses it.
struct LiveFeedContact {
    std::string id;
    OptText entity;
    std::string deeplinkUrl;
};

// The active softphone call, as the user's own-call tracking reads and writes it.
class LiveFeedActiveCall {
public:
    virtual ~LiveFeedActiveCall() = default;
    virtual std::string lumoraCallId() const = 0;
    virtual std::string cdrCallId() const = 0;
    virtual void setCachedLumoraCallId(const std::string& id) = 0;
    virtual OptText campaignId() const = 0;
    virtual OptText campaignName() const = 0;
    virtual void setCampaign(OptText id, OptText name) = 0;
};

// The agent's answer to the recording-consent banner.
enum class LiveFeedConsent { yes, no, dismiss };
const char* consentTypeName(LiveFeedConsent answer);

// What the recording control is asked to do after a dialler call's consent answer.
enum class RecordingStateChange { none, consentRequired };

// The desk-phone call whose recording starts after the agent's consent answer.
struct DeskPhoneRecordingRequest {
    std::string callId;
    OptText cdrCallId;
    OptText interactionId;
    OptText contactId;
    OptText contactNumber;
    OptText contactName;
    bool consentGranted = false;
    bool operator==(const DeskPhoneRecordingRequest&) const = default;
};

// What the feed needs of the user's settings, the call layer and the shell; a member left empty
// is a step that is skipped.
struct LiveFeedPorts {
    std::function<bool(bool inbound)> shouldOpenCrmDeeplinkForDirection;
    std::function<bool()> crmContactsRestricted;
    std::function<bool()> notesInCrm;
    std::function<void(const LiveFeedContact&, bool notesInCrm)> openCrmDeeplink;
    // The company's contact by its id, and the contact whose number this is.
    std::function<QCoro::Task<std::optional<LiveFeedContact>>(std::string)> fetchContactById;
    std::function<QCoro::Task<std::optional<LiveFeedContact>>(std::string)>
        fetchContactByPhoneNumber;
    std::function<std::optional<std::string>()> c2cContactId;
    std::function<void()> resetC2CContactId;
    std::function<bool()> isNoteLocationSoftPhone;
    std::function<void(const LiveFeed&, const OptText& entity, bool lowered)> showDeskPhoneBanner;
    // Takes the desk-phone card away; `toCalls`: then show the calls tab, where the call's row
    // now shows it ended.
    std::function<void(bool toCalls)> hideDeskPhoneBanner;
    std::function<void(const LiveFeed&, const OptText& entity, std::optional<bool> consent)>
        openDeskPhoneNotes;
    std::function<bool()> recordingConsentNeeded;
    std::function<LiveFeedActiveCall*()> activeCall;
    std::function<int()> liveCallsNotEnded;
    std::function<void()> callUpdateCampaignInfo;

    // The recording-consent banner with the company's question; false when there is no window
    // to show it in (the answer then never comes). The answer is called at most once.
    std::function<bool(const std::string& message, std::function<void(LiveFeedConsent)> answer)>
        showCallConsentDialog;
    std::function<void()> dismissCallConsentDialog;
    std::function<std::string()> companyConsentMessage;
    std::function<void(const DeskPhoneRecordingRequest&)> startDeskphoneCallRecording;
    // The active softphone call's id when that call is a dialler call.
    std::function<std::optional<std::string>()> activeDialerCallId;
    // The user's and the company's recording permission, and the company's consent question.
    std::function<bool()> callRecordingPermitted;
    std::function<bool()> companyRecordingConsent;
    std::function<void(const std::string& callId, bool granted)> saveCallConsent;
    std::function<void(const std::string& callId)> startRecordingOnConsent;
    std::function<void(RecordingStateChange)> changeRecordingState;

    // After an attended transfer: the transferred-to contact by its id, and that contact made
    // the first party of the current call (through the call state holder). The second gives
    // whether that call is inbound, or none when there was no call to update.
    std::function<QCoro::Task<std::optional<LiveFeedContact>>(std::string)> fetchTransferContact;
    std::function<std::optional<bool>(const LiveFeedContact&)> attendedTransferContact;
};

class LiveFeedBloc : public Bloc<LiveFeedState> {
public:
    LiveFeedBloc(HistoryContext context, LiveFeedFilterBloc& filterBloc,
                 std::shared_ptr<LiveFeedFetchUseCase> useCase = nullptr, LiveFeedPorts ports = {});
    ~LiveFeedBloc() override;

    // liveFeeds without repeated keys (the first of each callIdDirection), in order.
    std::vector<LiveFeed> allLiveFeeds() const;
    const std::vector<LiveFeed>& liveFeeds() const { return _liveFeeds; }
    int page() const { return _page; }

    const std::optional<LiveFeed>& userOngoingLiveFeed() const { return _userOngoingLiveFeed; }
    const std::optional<LiveFeed>& deskPhoneLiveFeed() const { return _deskPhoneLiveFeed; }
    // The entry of the user's own softphone call still going on: never a desk phone's, and,
    // given the call's platform id, only that call's entry. What a note that names no contact
    // falls back to.
    std::optional<LiveFeed> ownSoftphoneCall(const std::string& callId) const;
    const std::optional<LiveFeed>& lastLiveCallFeed() const { return _lastLiveCallFeed; }
    std::optional<bool> deskPhoneRecordingConsent() const { return _deskPhoneRecordingConsent; }
    bool isDeskPhoneCallOngoing() const {
        return _deskPhoneLiveFeed && _deskPhoneLiveFeed->isInProgress();
    }
    bool isAdjustTopPadding() const { return isDeskPhoneCallOngoing() && isAgent(); }
    void resetUserOngoingLiveFeed(std::string callId = "", bool force = false);

    bool checkIfUserHasAccessToLiveFeed(const LiveFeed& entry) const;
    bool checkIfUserHasAccessToLiveFeedInProgress(const LiveFeed& entry) const {
        return checkIfUserHasAccessToLiveFeed(entry);
    }
    // Opens the contact's CRM link after a call when the user's settings ask for it; only a web
    // link (http or https) is opened.
    void checkAndOpenDeeplink(const std::optional<LiveFeedContact>& contact,
                              const std::string& source, bool inbound);
    static bool isWebLink(const std::string& url);
    // The contact of an entry: by its contact id, else by the other party's number when that
    // keeps more than seven characters once cleaned; none when nothing is found.
    QCoro::Task<std::optional<LiveFeedContact>> fetchContactEntity(LiveFeed entry);
    QCoro::Task<std::optional<LiveFeedContact>> fetchContactEntityById(std::string contactId);
    // Asks for recording consent on the user's own dialler call and tells the recording control
    // the answer; nothing unless the user and the company may record and the company asks.
    void checkAndShowConsentDialog(const std::string& callId);

    void close() override;

private:
    using E = Emitter<LiveFeedState>;
    std::string ownId() const;
    bool isAgent() const;
    bool isAdmin() const;
    bool isSupervisor() const;
    bool checkIfCallIForAgent(const LiveFeed& entry) const;
    bool checkIfCallForSupervisor(const LiveFeed& entry) const;

    void startTimer();
    void ensureTimerStarted();
    void onTick();
    void onLiveCall(const graphql::LiveCallResult& result);
    void addLiveFeedToAllLiveFeeds(const std::vector<LiveFeed>& entries);
    LiveFeedState stateOf(LiveFeedState::Kind kind) const;
    void insertLiveFeed(const LiveFeed& entry, const std::string& userId, E& emit);
    void checkIfLiveFeedUserCall(LiveFeed entry, std::string userId);
    QCoro::Task<> trackDeskPhoneCall(LiveFeed entry);
    void onDeskPhoneConsent(const LiveFeed& entry, LiveFeedConsent answer);
    QCoro::Task<> takeTransferContact(std::string contactId);
    void syncCampaignInfoToActiveCall(const LiveFeed& entry);
    bool liveFeedMatchesActiveCall(const LiveFeed& entry, const LiveFeedActiveCall& call) const;

    // A fresh first page: the list empties and shows loading until the page comes. None when
    // the holder closed meanwhile, when a newer first page was asked for meanwhile (the user
    // chose another filter or search: its answer decides the list), or when the page is empty
    // (the list then shows its reset).
    QCoro::Task<std::optional<std::vector<LiveFeed>>> firstPage(
        E emit, std::optional<std::string> search = std::nullopt,
        std::optional<std::string> userId = std::nullopt);
    // The entries of a fresh first page, shown.
    void showFirstPage(const std::vector<LiveFeed>& entries, E& emit);
    QCoro::Task<> onFetch(FetchLiveFeedEvent, E emit);
    QCoro::Task<> onFilter(LiveFeedFilterState::Kind kind, E emit);
    QCoro::Task<> onSearch(OnSearchLiveFeedEvent event, E emit);
    QCoro::Task<> onLoadMore(LiveFeedLoadMoreEvent, E emit);
    void onSocket(LiveFeedSocketEvent event, E emit);
    QCoro::Task<> onFetchQueueCallUser(FetchQueueCallUserEvent event, E emit);
    QCoro::Task<> onMwb(MWBLiveFeedEvent event, E emit);

    HistoryContext _context;
    LiveFeedFilterBloc& _filterBloc;
    std::shared_ptr<LiveFeedFetchUseCase> _useCase;
    LiveFeedPorts _ports;

    std::vector<LiveFeed> _liveFeeds;
    std::optional<LiveFeed> _userOngoingLiveFeed;
    std::optional<LiveFeed> _deskPhoneLiveFeed;
    std::optional<LiveFeed> _lastLiveCallFeed;
    std::optional<bool> _deskPhoneRecordingConsent;
    bool _deskPhoneBannerShown = false;
    // The page the next load-more asks for: 2 once a first page has brought entries.
    int _page = 1;
    std::optional<std::string> _search;
    // Counts the first pages asked for; a page of an older one, or a load-more asked before
    // the newest, is dropped when it comes.
    int _fetchGeneration = 0;
    std::optional<Clock::TimerId> _timer;

    Subscription _liveCallSubscription;
    void onLiveFeedTimerUpdate(LiveFeedTimerUpdateEvent event, E emit);
    void onAttendedTransferLiveFeed(AttendedTransferLiveFeedEvent event, E emit);
    void onUserLiveFeedReset(UserLiveFeedResetEvent, E);
};

}  // namespace vennari
