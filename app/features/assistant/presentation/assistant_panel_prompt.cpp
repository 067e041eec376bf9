// The panel's prompt bar: the ready-made prompt chips, the slash-command menu over the input,
// what the input submits and the commands it runs.
#include "app/features/assistant/presentation/assistant_panel_face.h"

#include <algorithm>

#include "app/core/state/run_detached.h"
#include "app/features/assistant/presentation/assistant_scope.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari {

// --- The prompt chips ------------------------------------------------------------------

const std::vector<PromptChipsModel::Chip>& PromptChipsModel::chips() {
    // Built on the first call and kept for the life of the program, so the pointers find() hands
    // out stay valid and may be held.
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

// The key must match a chip's key exactly, case included; any other key gives null, which callers
// have to check.
const PromptChipsModel::Chip* PromptChipsModel::find(const std::string& key) {
    for (const auto& chip : chips())
        if (key == chip.key)
            return &chip;
    return nullptr;
}

PromptChipsModel::PromptChipsModel(QObject* parent)
    : RowListModel({"emoji", "label", "prompt", "active"}, parent) {
    // The rows exist from construction on, with no chip marked.
    setActive(std::nullopt);
}

// The whole row set is rebuilt for each change of mark. A key that belongs to no chip leaves all
// of them unmarked, just as an empty optional does.
void PromptChipsModel::setActive(const std::optional<std::string>& key) {
    std::vector<Row> rows;
    for (const auto& chip : chips())
        rows.push_back({{"key", QString::fromLatin1(chip.key)},
                        {"emoji", QString::fromUtf8(chip.emoji)},
                        {"label", QString::fromUtf8(chip.label)},
                        {"prompt", QString::fromUtf8(chip.prompt)},
                        {"active", key.has_value() && *key == chip.key}});
    setRows(std::move(rows));
}

// --- The slash menu --------------------------------------------------------------------

SlashMenuModel::SlashMenuModel(QObject* parent)
    : RowListModel({"trigger", "command", "description", "highlighted"}, parent) {}

// `highlighted` is an index into `commands`; an index outside it highlights no row.
void SlashMenuModel::show(std::vector<SlashCommand> commands, int highlighted,
                          const std::string& contactName) {
    std::vector<Row> rows;
    for (size_t i = 0; i < commands.size(); ++i) {
        QString description;
        AssistantPanelFace::Slash command = AssistantPanelFace::SlashCall;
        switch (commands[i]) {
            case SlashCommand::call:
                description = contactName.empty()
                                  ? QStringLiteral("Call this contact")
                                  : QStringLiteral("Call ") + QString::fromStdString(contactName);
                break;
            case SlashCommand::message:
                command = AssistantPanelFace::SlashMessage;
                description = QStringLiteral("Send a message");
                break;
            case SlashCommand::note:
                command = AssistantPanelFace::SlashNote;
                description = QStringLiteral("Add a note");
                break;
        }
        const auto trigger = QString::fromLatin1(slashTrigger(commands[i]));
        rows.push_back({{"key", trigger},
                        {"trigger", trigger},
                        {"command", int(command)},
                        {"description", description},
                        {"highlighted", int(i) == highlighted}});
    }
    // Moved only after the loop has read it. The face turns a row number back into a command
    // through this list, so it must keep the order of the rows set below.
    _commands = std::move(commands);
    // The same commands only move the highlight.
    setRows(std::move(rows));
}

namespace {
// The first column repeats the keys of chips(). A chip with no entry here is still staged, but no
// event is tracked for it.
const char* kChipEvents[][2] = {{"summary", "Quick Insights Click Summary"},
                                {"sentiment", "Quick Insights Click Sentiment"},
                                {"activity", "Quick Insights Click Activity"},
                                {"lasttouch", "Quick Insights Click Last Touch"}};
}

// Three readings are tried in order: a command spelled in the text, then the open menu's
// highlighted row, then a prompt. The order matters, because a spelled command carries its
// arguments and must not be replaced by the highlighted row.
QString AssistantPanelFace::submit(const QString& text) {
    if (!_holders)
        return text;
    const auto parsed = tryParseSlashCommand(text.toStdString());
    if (parsed && parsed->command) {
        // A command the panel does not offer here is dropped with the input.
        if (offered(*parsed->command))
            execute(*parsed->command, parsed->args);
        hideMenu();
        return {};
    }
    if (_menuVisible && !_menu.commands().empty())
        return commitMenu(_menuIndex, text);
    // Blank text goes back untouched, and a staged prompt stays staged.
    const auto trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return text;
    track("Ask RE Vuvoruzov Query Submitted");
    // Taken out before sending, so one staging serves one submit. When the view then empties its
    // input, inputEdited() finds nothing staged and does not unstage the prompt that has just been
    // sent.
    auto staged = std::move(_staged);
    _staged.reset();
    // The untrimmed text is compared, so even an added space makes this a custom query. Only a
    // custom query is trimmed and then cut: 520 characters with 10 leading spaces become 510, of
    // which the first 500 are sent.
    if (staged && text == staged->text)
        runDetached(_holders->prompts->selectPrompt(staged->key, staged->text.toStdString()));
    else
        runDetached(_holders->prompts->submitCustomQuery(trimmed.left(kMaxInput).toStdString()));
    return {};
}

QString AssistantPanelFace::commitMenu(int row, const QString& text) {
    const auto& commands = _menu.commands();
    if (row < 0 || row >= int(commands.size()))
        return text;
    // Copied out because `commands` refers to the menu's own list, which inputEdited() below
    // refills.
    const auto command = commands[size_t(row)];
    const auto parsed = tryParseSlashCommand(text.toStdString());
    // The input already spells this row's command, so it runs at once with whatever follows the
    // trigger.
    if (parsed && parsed->command == command) {
        execute(command, parsed->args);
        hideMenu();
        return {};
    }
    // A call needs no argument, so picking its row is enough.
    if (command == SlashCommand::call) {
        execute(command, {});
        hideMenu();
        return {};
    }
    // /message and /note wait for their text.
    const auto next = QString::fromLatin1(slashTrigger(command)) + QLatin1Char(' ');
    // Records the new text before the view reports it, which refreshes the menu for the bare
    // trigger and drops a staged prompt.
    inputEdited(next);
    return next;
}

void AssistantPanelFace::moveMenu(int step) {
    const int count = int(_menu.commands().size());
    if (!_menuVisible || count == 0)
        return;
    // In C++ the remainder keeps the sign, hence the added count. With 3 rows, a step of -1 from
    // row 0 gives -1, then 2, the last row; a step of 1 from row 2 gives 0.
    _menuIndex = ((_menuIndex + step) % count + count) % count;
    refreshMenu();
}

void AssistantPanelFace::highlightMenu(int row) {
    if (row < 0 || row >= int(_menu.commands().size()) || row == _menuIndex)
        return;
    _menuIndex = row;
    refreshMenu();
}

// Only the flag changes: the text, the rows and the highlight stay, so the next refreshMenu() can
// show the menu again. While it is hidden, submit() no longer commits a row.
void AssistantPanelFace::hideMenu() {
    if (!_menuVisible)
        return;
    _menuVisible = false;
    Q_EMIT stateChanged();
}

void AssistantPanelFace::setInputFocused(bool focused) {
    if (focused == _focused)
        return;
    _focused = focused;
    refreshMenu();
    Q_EMIT stateChanged();
}

// Nothing is offered without a number, and spaces alone count as none. Beyond that, each command
// needs its handler in the scope; a call is not offered during a call, nor a note before one.
bool AssistantPanelFace::offered(SlashCommand command) const {
    if (!_scope || ascii::trim(_phoneNumber.toStdString()).empty())
        return false;
    const auto& parts = _scope->parts();
    const auto now = phase();
    switch (command) {
        case SlashCommand::call:
            return parts.callContact && now != PhaseIn;
        case SlashCommand::message:
            return bool(parts.messageContact);
        case SlashCommand::note:
            return parts.addNote && now != PhaseBefore;
    }
    return false;
}

void AssistantPanelFace::refreshMenu() {
    std::vector<SlashCommand> listed;
    for (auto command : filterSlashCommands(_input.toStdString()))
        if (offered(command))
            listed.push_back(command);
    const bool visible = _focused && !listed.empty();
    // A menu that goes away starts from its first row next time.
    if (!visible)
        _menuIndex = 0;
    // Typing can shorten the list under the highlight: index 2 with one row left becomes 0. The
    // inner max keeps the upper bound at 0 for an empty list, since std::clamp needs bounds in
    // order.
    _menuIndex = std::clamp(_menuIndex, 0, std::max(0, int(listed.size()) - 1));
    const auto name = _scope ? _scope->contactName(_contactId.toStdString()) : std::string();
    // The rows are filled before visibility is announced, so a view reacting to the signal finds
    // them in place.
    _menu.show(std::move(listed), _menuIndex, name);
    if (visible != _menuVisible) {
        _menuVisible = visible;
        Q_EMIT stateChanged();
    }
}

// Works on the contact and number the holders were opened with, not on the face's properties,
// which may already have been set to new values while a rebuild is pending.
void AssistantPanelFace::execute(SlashCommand command, const std::string& args) {
    if (!_scope || !_holders)
        return;
    const auto& parts = _scope->parts();
    const auto& contactId = _holders->contactId;
    const auto number = ascii::trim(_holders->phoneNumber);
    const auto name = _scope->contactName(contactId);
    switch (command) {
        case SlashCommand::call:
            Log::d("[Zaderarid Slash] /call contactId=" + contactId +
                   " phone=" + _holders->phoneNumber);
            // Tracked before the panel is dismissed, while its holders can still supply the
            // event's details.
            if (!number.empty())
                track("Initiate Call");
            _scope->dismiss();
            if (parts.callContact)
                parts.callContact(contactId, number, name);
            break;
        case SlashCommand::message:
            Log::d("[Zaderarid Slash] /message contactId=" + contactId + " phone=" + number +
                   " hasDraft=" + (args.empty() ? "false" : "true"));
            _scope->dismiss();
            if (parts.messageContact)
                parts.messageContact(contactId, name, number, args);
            break;
        case SlashCommand::note:
            Log::d("[Zaderarid Slash] /note contactId=" + contactId + " phone=" + number +
                   " hasBody=" + (args.empty() ? "false" : "true"));
            reportAppEvent("assistant note command contact=" + contactId);
            // Unlike a call or a message, a note leaves the panel open. Without a tracker, the
            // default call state is passed on.
            if (parts.addNote) {
                // The note of the call the panel shows, not of whichever call is up now.
                InsightsPanelCallState tracked;
                if (_holders->tracker)
                    tracked = _holders->tracker->state();
                parts.addNote(contactId, number, args, tracked.cdrCallId, tracked.interactionId);
            }
            break;
    }
}

QString AssistantPanelFace::stagePrompt(const QString& key) {
    const auto* chip = PromptChipsModel::find(key.toStdString());
    if (!chip || !_holders)
        return {};
    for (const auto& [chipKey, event] : kChipEvents)
        if (key == QLatin1String(chipKey))
            track(event);
    // The staged text and the input are set together before the view receives the text, so its
    // echo through inputEdited() matches and keeps the chip.
    _staged = Staged{chip->key, QString::fromUtf8(chip->prompt)};
    _input = _staged->text;
    refreshMenu();
    _holders->prompts->stagePrompt(std::string(chip->key));
    return _staged->text;
}

// The text is stored first, so the menu follows each edit whether or not a prompt is staged.
void AssistantPanelFace::inputEdited(const QString& text) {
    _input = text;
    refreshMenu();
    if (!_staged || text == _staged->text)
        return;
    // Once dropped, the chip does not come back by retyping its prompt; that text is then sent as
    // a custom query.
    _staged.reset();
    if (_holders)
        _holders->prompts->stagePrompt(std::nullopt);
}

}  // namespace vennari
