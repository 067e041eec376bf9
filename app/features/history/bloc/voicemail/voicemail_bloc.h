// VoicemailBloc: the voicemail list of the CALLS page. Syncs the first page (single-flight, with
// a queued re-run, three attempts with growing waits), grows the list by load-more, marks read,
// deletes, generates playable links and saves a voicemail into the Downloads folder; a new
// voicemail event from the real-time feed syncs again. Feeds the application's unread count.
//
// Application-wide: the root view creates it and keeps it for the life of the window. UI thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/bloc/app_bloc.h"
#include "app/core/state/bloc.h"
#include "app/features/history/data/voicemail/voicemail_download.h"
#include "app/features/history/data/voicemail/voicemail_repository.h"

namespace vennari {

enum class VoicemailStatus { initial, loading, loaded, error };
enum class DownloadStatus { initial, downloading, completed, error };
enum class VoicemailLinkStatus { initial, loading, success, error };

struct VoicemailState {
    VoicemailStatus status = VoicemailStatus::initial;
    DownloadStatus downloadStatus = DownloadStatus::initial;
    VoicemailLinkStatus voicemailLinkStatus = VoicemailLinkStatus::initial;
    std::vector<Voicemail> voicemails;
    int unreadCount = 0;
    std::optional<std::string> errorMessage;
    std::optional<std::string> lastDownloadedFilePath;
    std::map<std::string, std::string> voicemailLinks;
    std::set<std::string> deletingVoicemailIds;
    bool isLoadingMore = false;
    bool hasNextPage = false;
    std::optional<std::string> nextCursor;
    bool shouldResetScroll = false;
    bool operator==(const VoicemailState&) const = default;
};

struct SyncVoicemailsEvent {
    std::optional<int> limit;
};
struct LoadMoreVoicemailsEvent {
    std::optional<std::string> after;
    int limit = 50;
};
struct ResetVoicemailEvent {};
struct ClearScrollResetFlagEvent {};
struct OnMarkVoicemailAsReadEvent {
    std::string id;
};
struct OnDeleteVoicemailEvent {
    std::string id;
};
struct OnDownloadVoicemailRequestedEvent {
    std::string url;
};
struct OnGenerateVoicemailLinkEvent {
    std::string storageId;
};

class VoicemailBloc : public Bloc<VoicemailState> {
public:
    VoicemailBloc(HistoryContext context, AppBloc* appBloc,
                  std::shared_ptr<VoicemailService> service = nullptr,
                  VoicemailDownloadSettings downloads = defaultVoicemailDownloadSettings());
    ~VoicemailBloc() override;

    // The master list without repeated ids (the first kept).
    std::vector<Voicemail> allVoicemails() const;
    // Shows the "Download Complete" modal for the folder; bound by the shell.
    std::function<void(const std::string& folder)> showDownloadSuccessDialog;
    // Tells the user a download failed, with the reason; bound by the shell. The tap on
    // Download would otherwise end in nothing the user can see.
    std::function<void(const std::string& reason)> showDownloadFailed;

    void close() override;

private:
    using E = Emitter<VoicemailState>;
    QCoro::Task<std::optional<VoicemailSyncResult>> syncWithRetry(
        std::optional<std::string> cursor);
    void addOrUpdateVoicemails(const std::vector<Voicemail>& page);
    void sendUnreadCount(int count);
    // After a voicemail changed on the service: the unread count asked again, for the app and
    // the list, and the list shown as `change` leaves the voicemails (and the state it sets).
    QCoro::Task<> showChanged(E emit, std::function<void(VoicemailState&)> change);
    // A failed request, unless the handler has ended: `logLine` and the failure's text logged
    // (no line: nothing logged), and the next state with `change` made and that text as its error.
    void showFailure(const E& emit, const char* logLine, const std::exception& failure,
                     const std::function<void(VoicemailState&)>& change = {});

    QCoro::Task<> onSync(SyncVoicemailsEvent event, E emit);
    QCoro::Task<> onLoadMore(LoadMoreVoicemailsEvent event, E emit);
    QCoro::Task<> onMarkRead(OnMarkVoicemailAsReadEvent event, E emit);
    QCoro::Task<> onDelete(OnDeleteVoicemailEvent event, E emit);
    QCoro::Task<> onGenerateLink(OnGenerateVoicemailLinkEvent event, E emit);
    QCoro::Task<> onDownload(OnDownloadVoicemailRequestedEvent event, E emit);

    HistoryContext _context;
    AppBloc* _appBloc;
    std::shared_ptr<VoicemailService> _service;
    VoicemailRepository _repository;
    VoicemailDownloadSettings _downloads;
    std::vector<Voicemail> _allVoicemails;
    bool _isSyncInFlight = false;
    bool _syncQueued = false;
    Subscription _voicemailStreamSubscription;
    Subscription _feedsReopenedSubscription;
    void onResetVoicemail(ResetVoicemailEvent, E emit);
    void onClearScrollResetFlag(ClearScrollResetFlagEvent, E emit);
};

}  // namespace vennari
