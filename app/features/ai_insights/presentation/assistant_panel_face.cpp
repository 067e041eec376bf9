#include "app/features/ai_insights/presentation/assistant_panel_face.h"

#include <QQmlEngine>

#include "app/features/ai_insights/data/kestra_analytics.h"
#include "app/features/ai_insights/presentation/assistant_scope.h"
#include "app/loggers/app_logger.h"

namespace vennari {

// --- The prompt chips ------------------------------------------------------------------

const std::vector<PromptChipsModel::Chip>& PromptChipsModel::chips() {
    static const std::vector<Chip> all = {
        {"summary", "📋", "Summary",
         "Give me a complete summary of all conversations with this contact"},
        {"sentiment", "😊", "Sentiment",
         "Provide sentiment analysis across all interactions with this contact"},
        {"activity", "📈", "Activity", "Show me the complete activity timeline for this contact"},
        {"lasttouch", "🕐", "Last touch",
         "When was the last touchpoint with this contact and what was discussed?"},
    };
    return all;
}

const PromptChipsModel::Chip* PromptChipsModel::find(const std::string& key) {
    for (const auto& chip : chips())
        if (key == chip.key)
            return &chip;
    return nullptr;
}

void PromptChipsModel::setActive(std::optional<std::string> key) {
    if (key == _active)
        return;
    _active = std::move(key);
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {ActiveRole});
}

int PromptChipsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(chips().size());
}

QVariant PromptChipsModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const auto& chip = chips()[size_t(index.row())];
    switch (role) {
        case KeyRole:
            return QString::fromLatin1(chip.key);
        case EmojiRole:
            return QString::fromUtf8(chip.emoji);
        case LabelRole:
            return QString::fromUtf8(chip.label);
        case PromptRole:
            return QString::fromUtf8(chip.prompt);
        case ActiveRole:
            return _active.has_value() && *_active == chip.key;
        default:
            return {};
    }
}

QHash<int, QByteArray> PromptChipsModel::roleNames() const {
    return {{KeyRole, "key"},
            {EmojiRole, "emoji"},
            {LabelRole, "label"},
            {PromptRole, "prompt"},
            {ActiveRole, "active"}};
}

// --- The panel -------------------------------------------------------------------------

namespace {
const char* kChipEvents[][2] = {{"summary", "Quick Insights Click Summary"},
                                {"sentiment", "Quick Insights Click Sentiment"},
                                {"activity", "Quick Insights Click Activity"},
                                {"lasttouch", "Quick Insights Click Last Touch"}};
}

AssistantPanelFace::AssistantPanelFace(QObject* parent) : StateHolderFace(parent) {}

AssistantPanelFace::~AssistantPanelFace() {
    _callStates.cancel();
    _promptStates.cancel();
}

void AssistantPanelFace::componentComplete() {
    _scope = AssistantScope::of(qmlEngine(this));
    _complete = true;
    rebuild();
}

void AssistantPanelFace::setContactId(const QString& id) {
    if (id == _contactId)
        return;
    _contactId = id;
    Q_EMIT inputsChanged();
    rebuild();
}

void AssistantPanelFace::setPhoneNumber(const QString& number) {
    if (number == _phoneNumber)
        return;
    _phoneNumber = number;
    Q_EMIT inputsChanged();
    rebuild();
}

void AssistantPanelFace::rebuild() {
    if (!_complete)
        return;
    _callStates.cancel();
    _promptStates.cancel();
    _holders.reset();
    _staged.reset();
    if (_scope && _scope->enabled()) {
        _holders = _scope->openPanel(_contactId.toStdString(), _phoneNumber.toStdString());
        _promptStates = _holders->prompts->listen([this](const AiInsightsState&) { refresh(); });
        if (_holders->tracker)
            _callStates =
                _holders->tracker->listen([this](const InsightsPanelCallState&) { refresh(); });
    }
    refresh();
}

void AssistantPanelFace::refresh() {
    const auto state = _holders ? _holders->prompts->state() : AiInsightsState{};
    _conversation.show(state);
    _chips.setActive(state.promptKey);
    Q_EMIT stateChanged();
}

bool AssistantPanelFace::enabled() const {
    return _scope && _scope->enabled();
}

QString AssistantPanelFace::exchange() const {
    switch (_holders ? _holders->prompts->state().kind : AiInsightsState::Kind::idle) {
        case AiInsightsState::Kind::loading:
            return QStringLiteral("loading");
        case AiInsightsState::Kind::loaded:
            return QStringLiteral("loaded");
        case AiInsightsState::Kind::error:
            return QStringLiteral("error");
        case AiInsightsState::Kind::idle:
            break;
    }
    return QStringLiteral("idle");
}

bool AssistantPanelFace::busy() const {
    return _holders && _holders->prompts->state().kind == AiInsightsState::Kind::loading;
}

QString AssistantPanelFace::phase() const {
    if (!_holders || !_holders->tracker)
        return QStringLiteral("before");
    const auto& call = _holders->tracker->state();
    if (call.isLive)
        return QStringLiteral("in");
    return call.callEnded ? QStringLiteral("after") : QStringLiteral("before");
}

std::string AssistantPanelFace::shownName() const {
    auto name = _scope ? _scope->contactName(_contactId.toStdString()) : std::string();
    if (!name.empty())
        return name;
    return _phoneNumber.isEmpty() ? std::string("Contact") : _phoneNumber.toStdString();
}

QString AssistantPanelFace::title() const {
    return phase() == QLatin1String("before") ? QStringLiteral("Zaderarid Insights")
                                              : QStringLiteral("Zaderarid · Insights");
}

QString AssistantPanelFace::statusLine() const {
    const auto now = phase();
    if (now == QLatin1String("before"))
        return {};
    const char* head = now == QLatin1String("in") ? "In call" : "Call completed";
    return QString::fromLatin1(head) + QStringLiteral(" · ") + QString::fromStdString(shownName());
}

QString AssistantPanelFace::hint() const {
    const auto now = phase();
    if (now == QLatin1String("before"))
        return QStringLiteral("Ask Zaderarid Anything about this contact");
    if (now == QLatin1String("after"))
        return QStringLiteral("Ask Zaderarid after the call…");
    return QStringLiteral("Ask Zaderarid during the call…");
}

bool AssistantPanelFace::submit(const QString& text) {
    const auto trimmed = text.trimmed();
    if (trimmed.isEmpty() || !_holders)
        return false;
    KestraAnalytics::trackRaw(_holders->contactId, "Ask RE Vuvoruzov Query Submitted", {});
    auto staged = std::move(_staged);
    _staged.reset();
    if (staged && text == staged->text)
        (void)_holders->prompts->selectPrompt(staged->key, staged->text.toStdString());
    else
        (void)_holders->prompts->submitCustomQuery(trimmed.left(kMaxInput).toStdString());
    return true;
}

QString AssistantPanelFace::stagePrompt(const QString& key) {
    const auto* chip = PromptChipsModel::find(key.toStdString());
    if (!chip || !_holders)
        return {};
    for (const auto& [chipKey, event] : kChipEvents)
        if (key == QLatin1String(chipKey))
            KestraAnalytics::trackRaw(_holders->contactId, event, {});
    _staged = Staged{chip->key, QString::fromUtf8(chip->prompt)};
    _holders->prompts->stagePrompt(std::string(chip->key));
    return _staged->text;
}

void AssistantPanelFace::inputEdited(const QString& text) {
    if (!_staged || text == _staged->text)
        return;
    _staged.reset();
    if (_holders)
        _holders->prompts->stagePrompt(std::nullopt);
}

void AssistantPanelFace::close() {
    Log::d(
        "[KestraToggle] InsightsPanel._close → dispatching AppDismissKestraInsightsEvent (X "
        "button or panel-internal close)");
    if (_scope)
        _scope->dismiss();
}

}  // namespace vennari
