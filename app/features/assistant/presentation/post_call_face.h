// QML face of the post-call summary in the assistant panel: follows the panel's
// PostCallSummaryCubit and gives the view its body (progress, overview and call-plan tabs,
// the not-recorded notice, the failure), the summary's one-time editor, and Copy and Export.
// Every value the view shows is worked out here; the view lays out and forwards taps.
// UI thread only; owned by the panel's AssistantPanelFace, which attaches the holder.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/components/row_list_model.h"
#include "app/core/state/bloc.h"
#include "app/features/assistant/bloc/post_call_summary_cubit.h"
#include "platform/clock/clock.h"

namespace vennari {

class ExportSurface;

// Rows of one of the post-call lists: progress steps, tags, insights, action items, plan goals
// and bullets. Each list fills the roles it needs; the others stay empty.
class PostCallRowsModel : public RowListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        TextRole = FirstRole,
        DetailRole,
        LabelRole,
        GlyphRole,
        ToneRole,
        NoteRole,
        BadgeRole,
        ValueRole,
    };
    struct Item {
        QString text, detail, label, glyph, tone, note, badge;
        double value = 0;
    };
    explicit PostCallRowsModel(QObject* parent = nullptr);
    void setRows(const std::vector<Item>& items);
};

// What the panel knows of the ended call beside the summary.
struct PostCallContext {
    std::string cdrCallId;
    std::string contactId;
    std::string contactDisplayName;
    int64_t durationSeconds = 0;
    std::optional<WallTime> endedAt;
    friend bool operator==(const PostCallContext&, const PostCallContext&) = default;
};

// The screen's ways out: a member left empty hides its button.
struct PostCallHooks {
    Clock* clock = nullptr;
    std::function<void(const std::string& text)> copyText;
    // The save dialog: the chosen path, none when cancelled.
    std::function<QCoro::Task<std::optional<std::string>>(
        std::string title, std::string suggestedName, std::string extension)>
        chooseSavePath;
};

class PostCallFace : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(PostCallSummaryFace)
    QML_UNCREATABLE("The assistant panel makes it")
    Q_PROPERTY(SummaryKind kind READ kind NOTIFY changed)
    Q_PROPERTY(bool hasPlan READ hasPlan NOTIFY changed)
    // Changes only with the kind, the plan and the shown call: the body fades only then.
    Q_PROPERTY(QString bodyKey READ bodyKey NOTIFY changed)
    // 0 OVERVIEW, 1 CALL PLAN (only while there is a plan).
    Q_PROPERTY(int tab READ tab NOTIFY changed)
    Q_PROPERTY(bool simple READ simple NOTIFY changed)
    Q_PROPERTY(vennari::PostCallRowsModel* progressRows READ progressRows CONSTANT)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    // Overview: the tiles, the sentiment card, the summary, insights and action items.
    Q_PROPERTY(QString sentimentValue READ sentimentValue NOTIFY changed)
    Q_PROPERTY(QString sentimentTone READ sentimentTone NOTIFY changed)
    Q_PROPERTY(QString sentimentLine READ sentimentLine NOTIFY changed)
    Q_PROPERTY(QString sentimentText READ sentimentText NOTIFY changed)
    Q_PROPERTY(vennari::PostCallRowsModel* distribution READ distribution CONSTANT)
    Q_PROPERTY(QString nextSteps READ nextSteps NOTIFY changed)
    Q_PROPERTY(QString nextStepsLabel READ nextStepsLabel NOTIFY changed)
    Q_PROPERTY(vennari::PostCallRowsModel* actionItems READ actionItems CONSTANT)
    Q_PROPERTY(QString summaryText READ summaryText NOTIFY changed)
    Q_PROPERTY(QString summaryAge READ summaryAge NOTIFY changed)
    Q_PROPERTY(vennari::PostCallRowsModel* summaryTags READ summaryTags CONSTANT)
    Q_PROPERTY(bool hasKeyInsights READ hasKeyInsights NOTIFY changed)
    Q_PROPERTY(vennari::PostCallRowsModel* keyTags READ keyTags CONSTANT)
    Q_PROPERTY(vennari::PostCallRowsModel* keyItems READ keyItems CONSTANT)
    // The summary's editor.
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString draft READ draft NOTIFY changed)
    // Failed and not-recorded bodies.
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString noticeTitle READ noticeTitle NOTIFY changed)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)
    Q_PROPERTY(Notice notice READ notice NOTIFY changed)
    // The call-plan tab.
    Q_PROPERTY(bool hasRecap READ hasRecap NOTIFY changed)
    Q_PROPERTY(QString planTitle READ planTitle NOTIFY changed)
    Q_PROPERTY(QString callType READ callType NOTIFY changed)
    Q_PROPERTY(vennari::PostCallRowsModel* planLines READ planLines CONSTANT)
    Q_PROPERTY(int coverage READ coverage NOTIFY changed)
    Q_PROPERTY(vennari::PostCallRowsModel* coveredTopics READ coveredTopics CONSTANT)
    Q_PROPERTY(vennari::PostCallRowsModel* openItems READ openItems CONSTANT)
    Q_PROPERTY(vennari::PostCallRowsModel* recommendations READ recommendations CONSTANT)
    // Copy and Export; their outcome shows in the application's toast.
    Q_PROPERTY(bool canCopy READ canCopy NOTIFY changed)
    Q_PROPERTY(bool canExport READ canExport NOTIFY changed)
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed)

public:
    // The holder's kind of state, as the view names it.
    enum SummaryKind {
        KindIdle = int(PostCallSummaryState::Kind::idle),
        KindPolling = int(PostCallSummaryState::Kind::polling),
        KindLoaded = int(PostCallSummaryState::Kind::loaded),
        KindFailed = int(PostCallSummaryState::Kind::failed),
        KindNotRecorded = int(PostCallSummaryState::Kind::notRecorded)
    };
    Q_ENUM(SummaryKind)
    // Why a call has no summary: the notice's icon follows.
    enum Notice { NoticeNotRecorded, NoticeNoTranscript };
    Q_ENUM(Notice)
    static constexpr std::chrono::seconds kAgeRefresh{30};
    static constexpr const char* kCopiedMessage = "Copied to clipboard";

    explicit PostCallFace(QObject* parent = nullptr);
    ~PostCallFace() override;

    // Follows `holder` (null: idle). A new holder starts the editor and the one-time reports
    // afresh.
    void attach(PostCallSummaryCubit* holder, PostCallHooks hooks);
    void setContext(PostCallContext context);
    const PostCallContext& context() const { return _context; }
    // Draws `state` (the holder's states come here; tests hand one in directly).
    void show(const PostCallSummaryState& state);

    SummaryKind kind() const;
    bool hasPlan() const;
    QString bodyKey() const;
    int tab() const { return hasPlan() ? _tab : 0; }
    bool simple() const {
        return _state.kind == PostCallSummaryState::Kind::polling && _state.simple;
    }
    PostCallRowsModel* progressRows() { return &_progress; }
    QString durationText() const;
    QString sentimentValue() const;
    QString sentimentTone() const;
    QString sentimentLine() const;
    QString sentimentText() const;
    PostCallRowsModel* distribution() { return &_distribution; }
    QString nextSteps() const;
    QString nextStepsLabel() const;
    PostCallRowsModel* actionItems() { return &_actionItems; }
    QString summaryText() const;
    QString summaryAge() const;
    PostCallRowsModel* summaryTags() { return &_summaryTags; }
    bool hasKeyInsights() const;
    PostCallRowsModel* keyTags() { return &_keyTags; }
    PostCallRowsModel* keyItems() { return &_keyItems; }
    bool canEdit() const;
    bool editing() const { return _editing; }
    bool saving() const { return _saving; }
    bool canSave() const;
    QString draft() const { return _draft; }
    QString message() const;
    QString noticeTitle() const;
    QString noticeText() const;
    Notice notice() const;
    bool hasRecap() const;
    QString planTitle() const;
    QString callType() const;
    PostCallRowsModel* planLines() { return &_planLines; }
    int coverage() const;
    PostCallRowsModel* coveredTopics() { return &_covered; }
    PostCallRowsModel* openItems() { return &_open; }
    PostCallRowsModel* recommendations() { return &_recommendations; }
    bool canCopy() const { return bool(_hooks.copyText); }
    bool canExport() const { return bool(_hooks.chooseSavePath); }
    bool exporting() const { return _exporting; }

    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void enterEdit();
    Q_INVOKABLE void editDraft(const QString& text);
    Q_INVOKABLE void save();
    Q_INVOKABLE void discardEdit();
    Q_INVOKABLE void copyOverview();
    Q_INVOKABLE void copyPlan();
    Q_INVOKABLE void exportOverview();
    Q_INVOKABLE void exportPlan();

    // The texts Copy puts on the clipboard.
    std::string overviewText() const;
    std::string planText() const;

signals:
    void changed();

private:
    class Surface;
    void rebuildRows();
    void reportLoaded();
    void track(const std::string& event, KestraAnalytics::Fields fields = {}) const;
    std::optional<std::string> exportTemplateName() const;
    void showToast(const QString& text, std::chrono::milliseconds duration);
    QCoro::Task<> runSave(std::string text);
    QCoro::Task<> runExport(std::string prefix, std::string html, std::string title);
    WallTime now() const;
    // The panel's call, else the one the holder's chain runs for.
    std::string cdrCallId() const;

    PostCallSummaryCubit* _holder = nullptr;
    PostCallHooks _hooks;
    PostCallContext _context;
    PostCallSummaryState _state;
    Subscription _states;
    int _tab = 0;
    bool _editing = false;
    bool _saving = false;
    QString _draft;
    std::optional<std::string> _savedText;
    bool _exporting = false;
    bool _sentimentReported = false;
    bool _planReported = false;
    PostCallRowsModel _progress, _distribution, _actionItems, _summaryTags, _keyTags, _keyItems,
        _planLines, _covered, _open, _recommendations;
    QTimer _age;
    std::shared_ptr<Surface> _surface;
};

}  // namespace vennari
