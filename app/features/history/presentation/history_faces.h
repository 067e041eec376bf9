// QML faces of the call-history screens: the calls page's tabs (CallsTabs), the Direct and
// Queues lists with their search and filter pills (DirectCalls, QueueCalls), the voicemail list
// (Voicemails) and the live feed (LiveFeed). Each reads the holders that the signed-in session
// hands to the engine with HistoryScope::attach, sends the holders' events for the user's
// actions and turns their states into the rows of a RowListModel. A face without a scope (no
// session) shows an empty, idle screen. UI thread; owned by the QML object tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QStringList>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/components/list_status.h"
#include "app/components/row_list_model.h"
#include "app/core/state/debouncer.h"
#include "app/core/state/owned_holder.h"
#include "app/core/state/scoped_face.h"
#include "app/entities/models/call.h"
#include "app/entities/models/queue_call.h"
#include "app/entities/models/voicemail.h"
#include "app/features/history/presentation/campaign_filter_choices.h"
#include "app/features/history/presentation/desk_phone_card.h"
#include "app/features/history/presentation/history_actions.h"
#include "app/features/history/presentation/history_scope.h"

namespace vennari {

class QueueCallFilterBloc;
struct LiveFeedState;
struct VoicemailState;

// The calls page's tab bar: three tabs, or four with the live feed first for admins and
// supervisors. `selectedTab` (the route's choice) is read once, when the page starts.
class CallsTabsFace : public vennari::ScopedFace, public vennari::ScopeOf<HistoryScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(CallsTabs)
    Q_PROPERTY(int selectedTab MEMBER _selectedTab)
    // Roles: key (names the tab: "live", "direct", ...), label, accessibleName, view (View),
    // dot.
    Q_PROPERTY(QAbstractListModel* tabs READ tabs CONSTANT)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY stateChanged)
public:
    // The list a tab shows.
    enum View { LiveFeedView, DirectView, QueuesView, VoicemailView };
    Q_ENUM(View)

    explicit CallsTabsFace(QObject* parent = nullptr);
    ~CallsTabsFace() override;
    QAbstractListModel* tabs() { return &_tabs; }
    int currentIndex() const { return _current; }
    Q_INVOKABLE void select(int index);

protected:
    void build(HistoryScope& scope) override;

private:
    void refresh();
    int _selectedTab = 0;
    int _current = 0;
    bool _fourTabs = false;
    bool _built = false;  // the page was made for a window (it logs its end then)
    RowListModel _tabs;
    Subscription _app;
};

// What the call lists and the live feed share: rows that are loading until their first list
// comes (empty when it brought none), the search box, the filter pills and the paging by
// scroll. A tapped pill holds until its state arrives: a second tap on it is ignored until then.
class PillListFace : public vennari::ScopedFace, public vennari::ScopeOf<HistoryScope> {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY stateChanged)
    Q_PROPERTY(int selectedFilter READ selectedFilter NOTIFY stateChanged)
public:
    PillListFace(const QList<QByteArray>& roles, QObject* parent);
    ~PillListFace() override;
    QAbstractListModel* model() { return &_model; }
    bool loading() const { return _scope && _loading; }
    bool empty() const { return !loading() && _model.count() == 0; }
    virtual int selectedFilter() const = 0;

    Q_INVOKABLE virtual void search(const QString& text) = 0;
    Q_INVOKABLE virtual void choose(int filter) = 0;
    Q_INVOKABLE virtual void scrolled(double position, double extent) = 0;

protected:
    // Holds a tapped pill for `hold` (the wait named `wait`); false for the pill already held.
    bool holdPill(int filter, const char* wait, std::chrono::milliseconds hold);

    RowListModel _model;
    bool _loading = true;

private:
    int _heldPill = -1;
};

// What the Direct and Queues tabs share: the rows of their calls, the action bar's actions
// that work in this window (the rows say which apply to them), the search, the filter pills and
// what a row's action does. Each tab says how its calls are found, drawn and acted on.
class CallListFace : public vennari::PillListFace {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(bool canCall READ canCall NOTIFY stateChanged)
    Q_PROPERTY(bool canConverse READ canConverse NOTIFY stateChanged)
    Q_PROPERTY(bool detailsBuilt READ detailsBuilt NOTIFY stateChanged)
    Q_PROPERTY(bool canAssign READ canAssign NOTIFY stateChanged)
public:
    explicit CallListFace(QObject* parent = nullptr);
    ~CallListFace() override;
    bool canCall() const;
    bool canConverse() const;
    bool detailsBuilt() const;
    bool canAssign() const;

    void search(const QString& text) override;
    void scrolled(double position, double extent) override;
    Q_INVOKABLE void toggle(const QString& key);
    Q_INVOKABLE void copyNumber(const QString& key);
    // `action` is "call", "message", "details", "contact" or "assign".
    Q_INVOKABLE void act(const QString& action, const QString& key);

protected:
    // A row's call, as each tab acts on it.
    struct RowCall {
        history::Json participant;
        history::ConversationOfRow conversation;
        history::Json detailsExtra;
        history::Json contactExtra;
        bool internal = false;
        // For a row without a number: the number the contact question starts from, if any.
        std::optional<std::string> saveContactNumber;
    };
    // The search's names: its log line's prefix and noun, its wait and its analytics event.
    struct SearchNames {
        const char* logPrefix;
        const char* noun;
        const char* wait;
        const char* event;
    };
    virtual SearchNames searchNames() const = 0;
    virtual void sendSearch(std::optional<std::string> query) = 0;
    virtual bool searching() const = 0;
    virtual void loadMore() = 0;
    // The call of the row `key`, or nothing once it has left the list.
    virtual std::optional<RowCall> rowCall(const std::string& key) const = 0;
    // A row's analytics: the call back's event and the page source of both taps; a message
    // tap is tracked only where the tab names its event.
    struct RowEvents {
        const char* callBack;
        const char* message;  // none: the tab tracks no message tap
        std::string pageSource;
    };
    virtual RowEvents rowEvents() const = 0;

    Subscription _calls;

private:
    std::optional<std::string> _lastSearch;
};

class DirectCallsFace : public vennari::CallListFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(DirectCalls)
    Q_PROPERTY(bool missedDot READ missedDot NOTIFY stateChanged)
    Q_PROPERTY(QString pageSource READ pageSource NOTIFY stateChanged)
public:
    explicit DirectCallsFace(QObject* parent = nullptr);
    ~DirectCallsFace() override;
    // 0 All, 1 Incoming, 2 Outgoing, 3 Missed.
    int selectedFilter() const override;
    bool missedDot() const { return _missedDot; }
    QString pageSource() const { return QString::fromStdString(_pageSource); }
    void choose(int filter) override;

protected:
    void build(HistoryScope& scope) override;
    SearchNames searchNames() const override;
    void sendSearch(std::optional<std::string> query) override;
    bool searching() const override;
    void loadMore() override;
    std::optional<RowCall> rowCall(const std::string& key) const override;
    RowEvents rowEvents() const override { return {"Initiate Call", "Send Message", _pageSource}; }

private:
    // The rows again, from the entries and the contacts their mappings name.
    void redraw();
    std::vector<Call> _entries;
    bool _missedDot = false;
    std::string _pageSource = "historyAllTab";
    Subscription _filter;
    Subscription _app;
};

class QueueCallsFace : public vennari::CallListFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(QueueCalls)
public:
    explicit QueueCallsFace(QObject* parent = nullptr);
    ~QueueCallsFace() override;
    // 0 All, 1 Abandoned.
    int selectedFilter() const override;
    void choose(int filter) override;

protected:
    void build(HistoryScope& scope) override;
    SearchNames searchNames() const override;
    void sendSearch(std::optional<std::string> query) override;
    bool searching() const override;
    void loadMore() override;
    std::optional<RowCall> rowCall(const std::string& key) const override;
    RowEvents rowEvents() const override { return {"callInitiated", nullptr, "allHistory"}; }

private:
    void redraw();
    std::vector<QueueCall> _entries;
    // The Queues tab's own pill state, closed with the tab.
    OwnedHolder<QueueCallFilterBloc> _filterBloc;
};

class VoicemailsFace : public vennari::ScopedFace, public vennari::ScopeOf<HistoryScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Voicemails)
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    // Loading, Error, Empty or List.
    Q_PROPERTY(vennari::ListStatus::Value status READ status NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool canCall READ canCall NOTIFY stateChanged)
    Q_PROPERTY(bool canConverse READ canConverse NOTIFY stateChanged)
public:
    explicit VoicemailsFace(QObject* parent = nullptr);
    ~VoicemailsFace() override;
    QAbstractListModel* model() { return &_model; }
    ListStatus::Value status() const { return _scope ? _status : ListStatus::Empty; }
    QString errorText() const { return _errorText; }
    bool loadingMore() const { return _loadingMore; }

    Q_INVOKABLE void retry();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggle(const QString& key);
    // `distance` from the end of the list, in pixels.
    Q_INVOKABLE void scrolled(double distance);
    Q_INVOKABLE void download(const QString& key);
    Q_INVOKABLE void remove(const QString& key);
    Q_INVOKABLE void copyNumber(const QString& key);
    // The row's recording is playing.
    Q_INVOKABLE void played(const QString& key);
    // `action` is "call" or "message".
    Q_INVOKABLE void act(const QString& action, const QString& key);
    bool canCall() const;
    bool canConverse() const;

protected:
    void build(HistoryScope& scope) override;

private:
    void show(const VoicemailState& state);
    RowListModel _model;
    ListStatus::Value _status = ListStatus::Loading;
    QString _errorText;
    bool _loadingMore = false;
    bool _loadTriggered = false;
    std::vector<Voicemail> _entries;
    // When the last Send Message went through; taps within 3 s of it are ignored.
    std::optional<MonotonicTime> _lastMessage;
    Subscription _voicemails;
};

class LiveFeedFace : public vennari::PillListFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(LiveFeed)
    // The supervisor alert's text; empty while none is shown.
    Q_PROPERTY(QString supervisorAlert READ supervisorAlert NOTIFY stateChanged)
public:
    explicit LiveFeedFace(QObject* parent = nullptr);
    ~LiveFeedFace() override;
    // 0 All, 1 Waiting, 2 Ongoing, 3 My calls.
    int selectedFilter() const override;
    QString supervisorAlert() const { return _alert; }

    void search(const QString& text) override;
    void choose(int filter) override;
    void scrolled(double position, double extent) override;
    // `option` is "Monitor", "Whisper" or "Barge".
    Q_INVOKABLE void supervise(const QString& key, const QString& option);
    Q_INVOKABLE void dismissAlert();
    // The desk-phone marker's NOTES: the notes panel of the user's own desk-phone call.
    Q_INVOKABLE void openDeskPhoneNotes(const QString& key);

protected:
    void build(HistoryScope& scope) override;

private:
    void show(const LiveFeedState& state);
    void redraw();
    // Looks the contact of a desk-phone row with notes up once, for its entity.
    void lookUpEntity(const LiveFeed& entry);
    std::vector<LiveFeed> _entries;
    // The contact entity of each desk-phone row with notes, once its look-up has answered.
    std::map<std::string, OptText> _deskPhoneEntities;
    DateTime _now{};  // what the running times count to
    QString _alert;
    Subscription _feed;
    Subscription _filter;
};

// The CAMPAIGNS page's list: its own campaign state holder, made with the page and closed with
// it, the search and paging, and starting and stopping a campaign once the user confirmed.
class CampaignsFace : public vennari::ScopedFace, public vennari::ScopeOf<HistoryScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(Campaigns)
    Q_PROPERTY(QAbstractListModel* model READ model CONSTANT)
    // Loading, Empty, List, or None (before the first load and after a failure).
    Q_PROPERTY(vennari::ListStatus::Value status READ status NOTIFY stateChanged)
    // The list is narrowed by a status or a period (not by the search).
    Q_PROPERTY(bool filterActive READ filterActive NOTIFY stateChanged)
    // The filter sheet and its choices until Apply.
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY stateChanged)
    Q_PROPERTY(QStringList chosenStatuses READ chosenStatuses NOTIFY stateChanged)
    Q_PROPERTY(QStringList offeredStatuses READ offeredStatuses NOTIFY stateChanged)
    Q_PROPERTY(bool canApply READ canApply NOTIFY stateChanged)
    Q_PROPERTY(bool canReset READ canReset NOTIFY stateChanged)
    // The period calendar: the month shown, its days (six weeks from Sunday) and the chosen
    // period's text ("" until both ends are chosen).
    Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY stateChanged)
    Q_PROPERTY(bool canTurnBack READ canTurnBack NOTIFY stateChanged)
    Q_PROPERTY(bool canTurnForward READ canTurnForward NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* calendarDays READ calendarDays CONSTANT)
    Q_PROPERTY(QString periodText READ periodText NOTIFY stateChanged)
public:
    explicit CampaignsFace(QObject* parent = nullptr);
    ~CampaignsFace() override;
    QAbstractListModel* model() { return &_model; }
    ListStatus::Value status() const { return _status; }

    Q_INVOKABLE void search(const QString& text);
    Q_INVOKABLE void scrolled(double position, double extent);
    // The confirmed start or stop of the campaign with this id.
    Q_INVOKABLE void start(const QString& key);
    Q_INVOKABLE void stop(const QString& key);
    // Opens the campaign's details.
    Q_INVOKABLE void open(const QString& key);

    bool filterActive() const;
    bool sheetOpen() const { return bool(_sheet); }
    QStringList chosenStatuses() const;
    QStringList offeredStatuses() const;
    bool canApply() const { return _sheet && _sheet->canApply(); }
    bool canReset() const { return _sheet && _sheet->pending(); }
    Q_INVOKABLE void openFilter();
    Q_INVOKABLE void closeFilter();
    Q_INVOKABLE void chooseStatus(const QString& option);
    Q_INVOKABLE void removeStatus(const QString& option);
    Q_INVOKABLE void resetFilter();
    Q_INVOKABLE void applyFilter();

    QString monthTitle() const;
    bool canTurnBack() const { return _sheet && _sheet->canTurn(-1); }
    bool canTurnForward() const { return _sheet && _sheet->canTurn(1); }
    QAbstractListModel* calendarDays() { return &_days; }
    QString periodText() const;
    // A day cell's key ("2026-12-05").
    Q_INVOKABLE void tapDay(const QString& key);
    Q_INVOKABLE void turnMonth(int delta);
    Q_INVOKABLE void clearPeriod();

protected:
    void build(HistoryScope& scope) override;

private:
    // Redraws the sheet: its properties and the calendar's days.
    void sheetChanged();

    RowListModel _model;
    RowListModel _days;
    ListStatus::Value _status = ListStatus::None;
    std::unique_ptr<CampaignBloc> _bloc;
    std::optional<history::CampaignFilterChoices> _sheet;
    Subscription _campaigns;
};

// The desk-phone call's card (DeskPhoneCallOverlay) over the window.
class DeskPhoneCardFace : public vennari::ScopedFace, public vennari::ScopeOf<HistoryScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(DeskPhoneCard)
    Q_PROPERTY(bool shown READ shown NOTIFY stateChanged)
    Q_PROPERTY(bool lowered READ lowered NOTIFY stateChanged)
    // The other party, as the card names it (name, else number).
    Q_PROPERTY(QString party READ party NOTIFY stateChanged)
    // The notes icon: the user's own call, with notes and categories kept in the softphone.
    Q_PROPERTY(bool notesShown READ notesShown NOTIFY stateChanged)
public:
    static constexpr const char* kTitle = "Call in progress on desk phone";
    explicit DeskPhoneCardFace(QObject* parent = nullptr);

    bool shown() const;
    bool lowered() const;
    QString party() const;
    bool notesShown() const;
    Q_INVOKABLE void openNotes();

signals:
    // A new card: it starts at its own place again, wherever the last one was dragged.
    void cardShown();

protected:
    void build(HistoryScope& scope) override;

private:
    const DeskPhoneCallOverlay::Card* card() const;
};

}  // namespace vennari
