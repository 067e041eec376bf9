// QML face of the assistant's side panel for one contact: the header's words, the prompt
// chips, the conversation, the input bar's hint and busy state. It opens the panel's holders
// from the assistant scope for its contact and number, again when either changes, and closes
// them with itself. The chip rule lives here: a tapped chip stages its prompt in the input,
// and the prompt runs as that chip only while the input still holds its exact text.
// UI thread only; owned by the panel's QML tree.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <memory>
#include <optional>

#include <QTimer>
#include <nlohmann/json.hpp>

#include "app/components/row_list_model.h"
#include "app/core/state/scoped_face.h"
#include "app/core/state/state_holder_face.h"
#include "app/features/assistant/bloc/insights_panel_call_tracker.h"
#include "app/features/assistant/presentation/assistant_texts.h"
#include "app/features/assistant/presentation/call_plan_form_face.h"
#include "app/features/assistant/presentation/conversation_model.h"
#include "app/features/assistant/presentation/post_call_face.h"

namespace vennari {

class AssistantScope;
class AssistantPanelHolders;
struct HistoricalSignals;

// The four ready-made prompts, in the row's order, with the one the prompt state marks.
class PromptChipsModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        KeyRole = RowListModel::KeyRole,
        EmojiRole = FirstRole,
        LabelRole,
        PromptRole,
        ActiveRole
    };
    struct Chip {
        const char* key;
        const char* emoji;
        const char* label;
        const char* prompt;
    };
    static const std::vector<Chip>& chips();
    static const Chip* find(const std::string& key);

    explicit PromptChipsModel(QObject* parent = nullptr);
    void setActive(const std::optional<std::string>& key);
};

// The slash commands the input's text spells, with the highlighted one.
class SlashMenuModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    // command: an AssistantPanel::Slash.
    enum Role { TriggerRole = FirstRole, CommandRole, DescriptionRole, HighlightedRole };
    explicit SlashMenuModel(QObject* parent = nullptr);
    void show(std::vector<SlashCommand> commands, int highlighted, const std::string& contactName);
    const std::vector<SlashCommand>& commands() const { return _commands; }

private:
    std::vector<SlashCommand> _commands;
};

class AssistantPanelFace : public vennari::ScopedFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(AssistantPanel)
    Q_PROPERTY(QString contactId READ contactId WRITE setContactId NOTIFY inputsChanged)
    Q_PROPERTY(QString phoneNumber READ phoneNumber WRITE setPhoneNumber NOTIFY inputsChanged)
    // The past call the panel opens on (from that call's details): "" and -1 for none, the end
    // as ISO-8601 text. A new open token for the same contact and number opens it afresh.
    Q_PROPERTY(QString cdrCallId READ cdrCallId WRITE setCdrCallId NOTIFY inputsChanged)
    Q_PROPERTY(int callDurationSeconds READ callDurationSeconds WRITE setCallDurationSeconds NOTIFY
                   inputsChanged)
    Q_PROPERTY(QString interactionId READ interactionId WRITE setInteractionId NOTIFY inputsChanged)
    Q_PROPERTY(QString callEndedAt READ callEndedAt WRITE setCallEndedAt NOTIFY inputsChanged)
    Q_PROPERTY(bool freshCallOpen READ freshCallOpen WRITE setFreshCallOpen NOTIFY inputsChanged)
    Q_PROPERTY(double openToken READ openToken WRITE setOpenToken NOTIFY inputsChanged)
    // The scope is there and the account has the assistant.
    Q_PROPERTY(bool enabled READ enabled NOTIFY stateChanged)
    Q_PROPERTY(QAbstractListModel* conversation READ conversation CONSTANT)
    Q_PROPERTY(QAbstractListModel* chips READ chips CONSTANT)
    Q_PROPERTY(Exchange exchange READ exchange NOTIFY stateChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // Before, in or after a call with the contact.
    Q_PROPERTY(Phase phase READ phase NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY stateChanged)
    Q_PROPERTY(QString hint READ hint NOTIFY stateChanged)
    // The slash-command menu over the input bar.
    Q_PROPERTY(QAbstractListModel* slashMenu READ slashMenu CONSTANT)
    Q_PROPERTY(bool menuVisible READ menuVisible NOTIFY stateChanged)
    // The history strip: its three figures ("—" when unknown) and whether they are on the way.
    Q_PROPERTY(bool historyLoading READ historyLoading NOTIFY stateChanged)
    Q_PROPERTY(QString totalCalls READ totalCalls NOTIFY stateChanged)
    Q_PROPERTY(QString sentiment READ sentiment NOTIFY stateChanged)
    // "green", "red", "amber" or "dark"
    Q_PROPERTY(SentimentTone sentimentTone READ sentimentTone NOTIFY stateChanged)
    Q_PROPERTY(QString lastContact READ lastContact NOTIFY stateChanged)
    // After the call: the completed-call banner's meta line and the call's length ("" unknown).
    Q_PROPERTY(QString completedMeta READ completedMeta NOTIFY stateChanged)
    Q_PROPERTY(QString callLength READ callLength NOTIFY stateChanged)
    // The post-call summary of the contact's ended call.
    Q_PROPERTY(vennari::PostCallFace* postCall READ postCall CONSTANT)
    // The contact's call-plan form.
    Q_PROPERTY(vennari::CallPlanFormFace* planForm READ planForm CONSTANT)
    // What the body shows.
    Q_PROPERTY(Mode mode READ mode NOTIFY stateChanged)
    // The call-plan banner: shown for a contact, with its mode and its post-call stage.
    Q_PROPERTY(bool bannerVisible READ bannerVisible NOTIFY stateChanged)
    Q_PROPERTY(BannerMode bannerMode READ bannerMode NOTIFY stateChanged)
    Q_PROPERTY(BannerStage bannerStage READ bannerStage NOTIFY stateChanged)
    // The header's pill in and after a call: Live, then Analyzing until the summary is ready,
    // then Done; None before a call. Its text: "LIVE", "ANALYZING", "DONE" or "".
    Q_PROPERTY(Pill statusPill READ statusPill NOTIFY stateChanged)
    Q_PROPERTY(QString statusPillText READ statusPillText NOTIFY stateChanged)
    // The context strip before and during a call (after it the completed banner stands there).
    Q_PROPERTY(QString contextName READ contextName NOTIFY stateChanged)
    Q_PROPERTY(QString contextMeta READ contextMeta NOTIFY stateChanged)
    Q_PROPERTY(QString contextInitials READ contextInitials NOTIFY stateChanged)
    Q_PROPERTY(bool contextCrm READ contextCrm NOTIFY stateChanged)
    Q_PROPERTY(QString contextDuration READ contextDuration NOTIFY timerChanged)
    // In a merged call: whom the conference is tracked for ("" otherwise).
    Q_PROPERTY(QString conferenceName READ conferenceName NOTIFY stateChanged)
    // In a call that is not being recorded.
    Q_PROPERTY(bool notRecording READ notRecording NOTIFY stateChanged)
    // The footer: the call button's label ("" when it is not offered) and the way to the
    // call's details.
    Q_PROPERTY(QString footerCallLabel READ footerCallLabel NOTIFY stateChanged)
    Q_PROPERTY(bool footerDetails READ footerDetails NOTIFY stateChanged)
    // The history strip, the prompt chips and the call-plan banner fold away once the ended
    // call's insights are under way or its summary is loaded; they stay for a call that was not
    // recorded, and while the banner's generate action is still to be taken.
    Q_PROPERTY(bool chromeFolded READ chromeFolded NOTIFY stateChanged)

public:
    // The prompt holder's kind of state, as the view names it.
    enum Exchange {
        ExchangeIdle = int(AiInsightsState::Kind::idle),
        ExchangeLoading = int(AiInsightsState::Kind::loading),
        ExchangeLoaded = int(AiInsightsState::Kind::loaded),
        ExchangeError = int(AiInsightsState::Kind::error)
    };
    Q_ENUM(Exchange)
    enum Phase { PhaseBefore, PhaseIn, PhaseAfter };
    Q_ENUM(Phase)
    // The panel's mode, as the view names it.
    enum Mode {
        ModeResults = int(PanelMode::results),
        ModeCallPlanForm = int(PanelMode::callPlanForm),
        ModePostCallSummary = int(PanelMode::postCallSummary)
    };
    Q_ENUM(Mode)
    enum BannerMode { BannerIdle, BannerLive, BannerCompleted, BannerNotRecorded };
    Q_ENUM(BannerMode)
    // StageUnavailable: the ended call's record id never came, so it has no summary to ask for.
    enum BannerStage { StageIdle, StageAnalyzing, StageReady, StageUnavailable };
    Q_ENUM(BannerStage)
    enum Pill { PillNone, PillLive, PillAnalyzing, PillDone };
    Q_ENUM(Pill)
    // The history's sentiment, read from its word: the strip's colour follows.
    enum SentimentTone { TonePositive, ToneNegative, ToneMixed, ToneNeutral };
    Q_ENUM(SentimentTone)
    // A slash command of the menu: its icon follows.
    enum Slash { SlashCall, SlashMessage, SlashNote };
    Q_ENUM(Slash)
    static constexpr int kMaxInput = 500;

    explicit AssistantPanelFace(QObject* parent = nullptr);
    bool available() const override { return _scope != nullptr; }
    ~AssistantPanelFace() override;

    void complete() override;

    QString contactId() const { return _contactId; }
    QString phoneNumber() const { return _phoneNumber; }
    void setContactId(const QString& id);
    void setPhoneNumber(const QString& number);
    QString cdrCallId() const { return _cdrCallId; }
    int callDurationSeconds() const { return _callDurationSeconds; }
    QString interactionId() const { return _interactionId; }
    QString callEndedAt() const { return _callEndedAt; }
    bool freshCallOpen() const { return _freshCallOpen; }
    double openToken() const { return _openToken; }
    void setCdrCallId(const QString& id);
    void setCallDurationSeconds(int seconds);
    void setInteractionId(const QString& id);
    void setCallEndedAt(const QString& time);
    void setFreshCallOpen(bool fresh);
    void setOpenToken(double token);
    bool enabled() const;
    QAbstractListModel* conversation() { return &_conversation; }
    QAbstractListModel* chips() { return &_chips; }
    Exchange exchange() const;
    bool busy() const;
    Phase phase() const;
    QString title() const;
    QString statusLine() const;
    QString hint() const;
    QAbstractListModel* slashMenu() { return &_menu; }
    bool menuVisible() const { return _menuVisible; }
    bool historyLoading() const;
    QString totalCalls() const;
    QString sentiment() const;
    SentimentTone sentimentTone() const;
    QString lastContact() const;
    QString completedMeta() const;
    QString callLength() const;
    PostCallFace* postCall() { return &_postCall; }
    CallPlanFormFace* planForm() { return &_planForm; }
    Mode mode() const;
    bool bannerVisible() const;
    BannerMode bannerMode() const;
    BannerStage bannerStage() const;
    Pill statusPill() const;
    QString statusPillText() const;
    QString contextName() const { return QString::fromStdString(contextTexts().name); }
    QString contextMeta() const { return QString::fromStdString(contextTexts().meta); }
    QString contextInitials() const { return QString::fromStdString(contextTexts().initials); }
    bool contextCrm() const { return contextTexts().crm; }
    QString conferenceName() const;
    bool notRecording() const;
    QString footerCallLabel() const;
    bool footerDetails() const;
    bool chromeFolded() const;
    QString contextDuration() const {
        return QString::fromStdString(contextStripDuration(_callSeconds));
    }

    // Sends the input, runs the command it spells or commits the menu's highlighted command;
    // returns the text the input holds next (blank input is left as it is).
    Q_INVOKABLE QString submit(const QString& text);
    // A menu row chosen (by a tap, or Enter or Tab on the highlighted row); returns the input's
    // next text: the command's trigger to type after, or "" once it has run.
    Q_INVOKABLE QString commitMenu(int row, const QString& text);
    // Up and Down move the highlight, wrapping; Escape hides the menu.
    Q_INVOKABLE void moveMenu(int step);
    Q_INVOKABLE void highlightMenu(int row);
    Q_INVOKABLE void hideMenu();
    Q_INVOKABLE void setInputFocused(bool focused);
    // A chip tap: stages its prompt and returns the text the input now holds.
    Q_INVOKABLE QString stagePrompt(const QString& key);
    // The input's text changed: an edited staged prompt is no longer the chip's.
    Q_INVOKABLE void inputEdited(const QString& text);
    Q_INVOKABLE void close();
    // The banner's open button or live pill.
    Q_INVOKABLE void openCallPlanForm();
    Q_INVOKABLE void closeCallPlanForm();
    // The banner's generate action after the call.
    Q_INVOKABLE void generateSummary();
    // The footer's call button and its "Go to Call Details".
    Q_INVOKABLE void callContact();
    Q_INVOKABLE void goToCallDetails();
    // A reply card's action button (the card's place across the answer and the button's
    // label): Copy puts the card on the clipboard, Export or Download saves its page. True when
    // it copied, so the button says so.
    Q_INVOKABLE bool cardAction(int cardIndex, const QString& label);

signals:
    void inputsChanged();
    void timerChanged();
    // The panel was opened afresh: the input bar empties.
    void inputReset();

protected:
    // For tests: the holders of the panel shown now (null before the scope has built them).
    AssistantPanelHolders* holders() const { return _holders.get(); }

private:
    struct Staged {
        std::string key;
        QString text;
    };
    void rebuild();
    // Keeps an input the view sets; true, and the view told, when it differs from the kept one.
    template <class V>
    bool takeInput(V& field, const V& value) {
        if (value == field)
            return false;
        field = value;
        Q_EMIT inputsChanged();
        return true;
    }
    void scheduleRebuild();
    // The open request's inputs settle on the next turn of the loop (the home screen sets
    // them one by one): a built panel mounts, a new token reopens, a new past call restores.
    void scheduleOpenInputs();
    void applyOpenInputs();
    std::optional<PanelPastCall> pastCall() const;
    void refresh();
    // An analytics event of the panel with what its holders know (call, sentiment, history,
    // template, category).
    void track(const std::string& event,
               nlohmann::ordered_json extra = nlohmann::ordered_json::object());
    const AiInsightCard* cardAt(int cardIndex) const;
    // The contact's stored name, else its number (as given, or written as every screen writes
    // numbers), else "Contact".
    std::string shownName(bool formattedNumber = false) const;
    // The history bundle the strip shows; null before the first.
    const HistoricalSignals* historyShown() const;
    bool offered(SlashCommand command) const;
    void refreshMenu();
    void execute(SlashCommand command, const std::string& args);
    PanelMode panelMode() const;
    void setPanelMode(PanelMode mode);
    void maybeAutoOpenCallPlan();
    CallPlanFormCall formCall() const;
    ContextStripTexts contextTexts() const;

    AssistantScope* _scope = nullptr;
    bool _complete = false;
    QString _contactId;
    QString _phoneNumber;
    QString _cdrCallId;
    int _callDurationSeconds = -1;
    QString _interactionId;
    QString _callEndedAt;
    bool _freshCallOpen = false;
    double _openToken = 0;
    // What the holders were last opened with; `_mounted` once the open request was applied.
    bool _mounted = false;
    bool _openPending = false;
    bool _rebuildPending = false;
    double _appliedToken = 0;
    QString _appliedCdrCallId;
    ConversationModel _conversation;
    PromptChipsModel _chips;
    std::unique_ptr<AssistantPanelHolders> _holders;
    std::optional<Staged> _staged;
    SlashMenuModel _menu;
    QString _input;
    bool _focused = false;
    bool _menuVisible = false;
    int _menuIndex = 0;
    // Moves the completed banner's "Ended … ago" on.
    QTimer _tick;
    Subscription _promptStates;
    Subscription _callStates;
    Subscription _historyStates;
    Subscription _planStates;
    Subscription _postCallStates;
    // The running call's seconds for the context strip (0 until the call timer's first value).
    Subscription _callTimer;
    Subscription _recording;
    Subscription _executed;
    int _callSeconds = 0;
    // The body's mode of a panel without a call tracker (a view tested on its own).
    PanelMode _localMode = PanelMode::results;
    bool _formDismissed = false;
    CallPlanFormFace _planForm;
    // Declared after the holders: it lets go of the post-call holder before they go.
    PostCallFace _postCall;
};

}  // namespace vennari
