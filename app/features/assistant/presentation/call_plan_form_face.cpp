/*
 * Keeps the call-plan form's state between the view and the plan holder. attach() wires a holder,
 * hydrates the fields from its plan and starts two detached loads, after which holder states
 * arrive through onState() and user edits through the edit, choose and apply methods. The getters
 * compute their answers from the fields, the loaded lists and the holder's current state, so every
 * change has to end in a signal for the view to read them again. The active template id drives the
 * picker chip, while the applied id is what a save sends, and the two can differ.
 */
#include "app/features/assistant/presentation/call_plan_form_face.h"

#include <QPointer>
#include <algorithm>
#include <cctype>

#include "app/core/state/run_detached.h"
#include "app/features/assistant/data/kestra_analytics.h"
#include "app/features/assistant/domain/entities/call_plan_form_data.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {
namespace {

using PlanKind = CallPlanState::Kind;

// An unset value and an empty one become the same text, so the comparisons below treat them alike.
std::string textOf(const std::optional<std::string>& text) {
    return text.value_or("");
}

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

CallPlanFormFace::CallPlanFormFace(QObject* parent) : QObject(parent) {}

CallPlanFormFace::~CallPlanFormFace() = default;

// The first spelling of a name wins, since later ones are compared by their lower-cased key. With
// current "Demo" and names " demo ", "" and "Intro" the result is "Demo", "Intro". The current
// value goes in first even when the names lack it, which categoryIndex() relies on.
std::vector<std::string> CallPlanFormFace::categoryOptions(
    const std::optional<std::string>& current, const std::vector<std::string>& names) {
    std::vector<std::string> out;
    std::vector<std::string> seen;
    const auto add = [&](const std::string& raw) {
        const auto name = ascii::trim(raw);
        if (name.empty())
            return;
        const auto key = ascii::lower(name);
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
            return;
        seen.push_back(key);
        out.push_back(name);
    };
    if (current)
        add(*current);
    for (const auto& name : names)
        add(name);
    return out;
}

// Everything the old holder left behind is reset before the new one is read. The subscription is
// cancelled first so that no state of the old holder reaches the half-reset form.
void CallPlanFormFace::attach(CallPlanCubit* holder, CallPlanFormHooks hooks,
                              CallPlanFormCall call) {
    _states.cancel();
    // Raised before the new loads start: a load still running for an earlier attach holds the old
    // number and drops its result when it resumes.
    ++_generation;
    _holder = holder;
    _hooks = std::move(hooks);
    _call = std::move(call);
    clearFields();
    _templates.reset();
    _categories.reset();
    forgetTemplate();
    _templateCleared = _deleting = _confirmingDelete = false;
    _deleteError.clear();
    _hydrated = _rehydratePending = _applyingTemplate = false;
    _templateRows.setRows({});
    if (_holder) {
        _states = _holder->listen([this](const CallPlanState& next) { onState(next); });
        // The holder may already have its plan by now, so its current state is read as well as
        // listened to. A loaded state without a plan counts as hydrated too; in other states
        // without a plan the form waits for onState().
        const auto& now = _holder->state();
        if (now.carriesPlan())
            hydrateFrom(now.plan);
        else if (now.kind == PlanKind::loaded)
            _hydrated = true;
        runDetached(loadTemplates());
        runDetached(loadCategories());
    }
    Q_EMIT textsChanged();
    Q_EMIT changed();
}

// Only the texts and buttons that depend on the call are refreshed. The categories are not fetched
// again, even when the contact id differs; that takes a new attach().
void CallPlanFormFace::setCall(CallPlanFormCall call) {
    if (call == _call)
        return;
    _call = std::move(call);
    Q_EMIT changed();
}

// A failed fetch or an empty hook ends as an empty list, not as an unset one, so
// templatesLoading() turns false either way.
QCoro::Task<> CallPlanFormFace::loadTemplates() {
    QPointer<CallPlanFormFace> self(this);
    const unsigned generation = _generation;
    std::vector<CallPlanTemplate> loaded;
    // The hook is copied into the coroutine because attach() can replace _hooks while the fetch is
    // suspended, and the callable has to outlive its own task.
    if (auto fetch = _hooks.templates) {
        try {
            loaded = co_await fetch();
        } catch (...) {
            loaded.clear();
        }
    }
    // The pointer is tested first, as reading _generation on a destroyed face would be invalid.
    if (!self || generation != _generation)
        co_return;
    // The rows are built before the list is moved from and keep its order: applyTemplate() uses a
    // row number as an index into _templates.
    std::vector<PostCallRowsModel::Item> rows;
    for (const auto& t : loaded)
        rows.push_back({.text = fromStd(t.name), .label = fromStd(t.callTypeLabel)});
    _templates = std::move(loaded);
    _templateRows.setRows(std::move(rows));
    Q_EMIT changed();
}

// Works like loadTemplates(), with the contact id taken at the start. An empty result is still
// stored, which moves the hint from loading to no categories available.
QCoro::Task<> CallPlanFormFace::loadCategories() {
    QPointer<CallPlanFormFace> self(this);
    const unsigned generation = _generation;
    std::vector<std::string> names;
    if (auto fetch = _hooks.categories) {
        try {
            names = co_await fetch(_call.contactId);
        } catch (...) {
            names.clear();
        }
    }
    if (!self || generation != _generation)
        co_return;
    _categories = std::move(names);
    Q_EMIT changed();
}

// A loaded state overwrites the fields in two cases: the first time, and after a loading state
// seen once the form was hydrated. Any other loaded state leaves the user's edits alone.
void CallPlanFormFace::onState(const CallPlanState& state) {
    if (state.kind == PlanKind::loading && _hydrated) {
        // Only remembered here, so the fields keep their text until the reload delivers its plan.
        _rehydratePending = true;
    } else if (state.kind == PlanKind::loaded && _rehydratePending) {
        _rehydratePending = false;
        _applyingTemplate = true;
        // A reload replaces the whole form, so the template chip and its comparison texts go as
        // well. Without a plan the fields become empty, unlike in hydrateFrom().
        _activeTemplateId.reset();
        _templateCallType.clear();
        _templateTeach.clear();
        _templateLearn.clear();
        _templateOutcome.clear();
        _templateCleared = false;
        _callType = state.plan ? state.plan->callType : std::nullopt;
        _teach = fromStd(state.plan ? textOf(state.plan->teach) : "");
        _learn = fromStd(state.plan ? textOf(state.plan->learn) : "");
        _outcome = fromStd(state.plan ? textOf(state.plan->desiredOutcome) : "");
        // A blank id counts as no template, so a save does not send an empty one.
        const auto id = state.plan ? ascii::trim(state.plan->templateId.value_or("")) : "";
        _appliedTemplateId = id.empty() ? std::nullopt : std::optional(id);
        _applyingTemplate = false;
        _hydrated = true;
        Q_EMIT textsChanged();
    } else if (state.kind == PlanKind::loaded && !_hydrated) {
        hydrateFrom(state.plan);
        Q_EMIT textsChanged();
    } else if (state.kind == PlanKind::saved) {
        // The saved plan is now the contact's current one, so the picker may show it again after
        // an earlier clearTemplate().
        _templateCleared = false;
    }
    Q_EMIT changed();
}

// With no plan the fields are left as they are, which keeps text typed while the plan was still
// loading. It emits nothing; the callers signal afterwards.
void CallPlanFormFace::hydrateFrom(const std::optional<CallPlanFormData>& plan) {
    if (plan) {
        _callType = plan->callType;
        _teach = fromStd(textOf(plan->teach));
        _learn = fromStd(textOf(plan->learn));
        _outcome = fromStd(textOf(plan->desiredOutcome));
        const auto id = ascii::trim(plan->templateId.value_or(""));
        if (!id.empty())
            _appliedTemplateId = id;
    }
    _hydrated = true;
}

// Points into the holder's own state and is null without a holder or plan. Callers read or copy it
// at once, since a later state can replace what it points to.
const CallPlanFormData* CallPlanFormFace::carriedPlan() const {
    if (!_holder || !_holder->state().carriesPlan())
        return nullptr;
    return &*_holder->state().plan;
}

// All four parts are required, and a text of blanks counts as missing.
bool CallPlanFormFace::complete() const {
    return !textOf(_callType).empty() && !_teach.trimmed().isEmpty() &&
           !_learn.trimmed().isEmpty() && !_outcome.trimmed().isEmpty();
}

// Without a plan, any filled part counts as a change. With one, the texts are compared trimmed on
// both sides, so "Pricing " against a stored "Pricing" is no change.
bool CallPlanFormFace::dirty(const std::optional<CallPlanFormData>& plan) const {
    if (!plan)
        return !textOf(_callType).empty() || !_teach.trimmed().isEmpty() ||
               !_learn.trimmed().isEmpty() || !_outcome.trimmed().isEmpty();
    return textOf(_callType) != textOf(plan->callType) ||
           _teach.trimmed().toStdString() != ascii::trim(plan->teach.value_or("")) ||
           _learn.trimmed().toStdString() != ascii::trim(plan->learn.value_or("")) ||
           _outcome.trimmed().toStdString() != ascii::trim(plan->desiredOutcome.value_or(""));
}

// Null while the templates are loading or when the id is not in the list, so the picker then falls
// back to the saved plan or the list.
const CallPlanTemplate* CallPlanFormFace::activeTemplate() const {
    if (!_activeTemplateId || !_templates)
        return nullptr;
    for (const auto& t : *_templates)
        if (t.id == *_activeTemplateId)
            return &t;
    return nullptr;
}

// Tries the template with the plan's id, then the first template whose call type and three texts
// all equal the plan's, then the call type's label, then a fixed text. Until the templates load
// only the last two apply, and the signal of loadTemplates() brings the better name.
std::string CallPlanFormFace::savedPlanLabel(const CallPlanFormData& plan) const {
    const auto id = ascii::trim(plan.templateId.value_or(""));
    if (_templates) {
        for (const auto& t : *_templates)
            if (!id.empty() && t.id == id)
                return t.name;
        for (const auto& t : *_templates)
            if (ascii::trim(t.callType) == ascii::trim(plan.callType.value_or("")) &&
                ascii::trim(t.teach) == ascii::trim(plan.teach.value_or("")) &&
                ascii::trim(t.learn) == ascii::trim(plan.learn.value_or("")) &&
                ascii::trim(t.desiredOutcome) == ascii::trim(plan.desiredOutcome.value_or("")))
                return t.name;
    }
    const auto label = call_plan_call_type::label(ascii::trim(plan.callType.value_or("")));
    return label.empty() ? std::string("Saved call plan") : label;
}

// A template applied in the form wins over the one stored with the plan. After clearTemplate()
// neither is used, so the save carries no template id.
std::optional<std::string> CallPlanFormFace::resolveTemplateId() const {
    const auto applied = ascii::trim(_appliedTemplateId.value_or(""));
    if (!applied.empty())
        return applied;
    if (!_templateCleared)
        if (const auto* plan = carriedPlan()) {
            const auto id = ascii::trim(plan->templateId.value_or(""));
            if (!id.empty())
                return id;
        }
    return std::nullopt;
}

// "Jane Doe" gives "Jane"; a name without a space is returned whole, because substr accepts the
// npos that find returns. Without a name the formatted number stands in, then a fixed phrase.
std::string CallPlanFormFace::firstName() const {
    const auto full = ascii::trim(_call.fullName);
    if (!full.empty())
        return full.substr(0, full.find(' '));
    const auto number = ascii::trim(_call.phoneNumber);
    if (!number.empty())
        return PhoneNumberFormatter::prettyPrint(number);
    return "this contact";
}

std::string CallPlanFormFace::fullName() const {
    const auto full = ascii::trim(_call.fullName);
    return full.empty() ? firstName() : full;
}

QString CallPlanFormFace::title() const {
    return fromStd((carriedPlan() ? "Update your plan with " : "Plan your call with ") +
                   firstName());
}

// An applied template takes precedence over the saved plan. Once the user clears the template, the
// list shows even though the holder still carries a plan.
CallPlanFormFace::PickerMode CallPlanFormFace::pickerMode() const {
    if (activeTemplate())
        return PickerApplied;
    if (carriedPlan() && !_templateCleared)
        return PickerSaved;
    return PickerList;
}

QString CallPlanFormFace::chipCaption() const {
    const auto mode = pickerMode();
    if (mode == PickerApplied)
        return QStringLiteral("TEMPLATE APPLIED");
    return mode == PickerSaved ? QStringLiteral("ACTIVE CALL PLAN") : QString();
}

QString CallPlanFormFace::chipName() const {
    if (const auto* t = activeTemplate())
        return fromStd(t->name);
    // The dereference holds because PickerSaved is returned only when carriedPlan() is not null.
    if (pickerMode() == PickerSaved)
        return fromStd(savedPlanLabel(*carriedPlan()));
    return {};
}

// While the names are loading the list holds just the chosen value, so a hydrated category is
// visible from the start.
QStringList CallPlanFormFace::categoryLabels() const {
    QStringList labels;
    for (const auto& value :
         categoryOptions(_callType, _categories.value_or(std::vector<std::string>{})))
        labels << fromStd(call_plan_call_type::label(value));
    return labels;
}

int CallPlanFormFace::categoryIndex() const {
    // The chosen value, when there is one, is always the first option.
    return ascii::trim(textOf(_callType)).empty() ? -1 : 0;
}

QString CallPlanFormFace::categoryHint() const {
    if (!_categories)
        return QStringLiteral("Loading call categories…");
    if (categoryOptions(_callType, *_categories).empty())
        return QStringLiteral("No call categories available");
    return QStringLiteral("Select call category…");
}

// Also guarantees that _categories is set, which chooseCategory() depends on when it dereferences
// it.
bool CallPlanFormFace::categoryInteractive() const {
    return editable() && _categories && !categoryOptions(_callType, *_categories).empty();
}

// Empty while there is no plan and nothing is filled in.
QString CallPlanFormFace::saveLabel() const {
    if (carriedPlan())
        return QStringLiteral("Update Call Plan");
    return dirty(std::nullopt) ? QStringLiteral("Save Call Plan") : QString();
}

bool CallPlanFormFace::canSave() const {
    return complete() && !saving();
}

bool CallPlanFormFace::saving() const {
    return _holder && _holder->state().kind == PlanKind::saving;
}

// Shown only while the form still equals the saved plan; the first real edit makes it empty.
QString CallPlanFormFace::savedText() const {
    if (!_holder || _holder->state().kind != PlanKind::saved || !_holder->state().plan ||
        dirty(_holder->state().plan))
        return {};
    return fromStd("Plan saved for " + fullName() + " · " +
                   call_plan_call_type::label(textOf(_holder->state().plan->callType)));
}

QString CallPlanFormFace::errorText() const {
    return _holder && _holder->state().kind == PlanKind::error ? fromStd(_holder->state().message)
                                                               : QString();
}

bool CallPlanFormFace::canDelete() const {
    return carriedPlan() != nullptr;
}

// Empty when no call can be placed: one is live or has ended, the hook is missing or the number is
// blank. callNow() uses this same test as its guard.
QString CallPlanFormFace::callNowLabel() const {
    if (_call.isLive || _call.callEnded || !_hooks.callContact ||
        ascii::trim(_call.phoneNumber).empty())
        return {};
    return fromStd("Call " + fullName() + " now");
}

// Equal text returns early, so a view that echoes back the text it was just given starts no second
// round of signals. Edits during a save are dropped. The field is stored before the divergence
// check, which reads it.
void CallPlanFormFace::editText(QString& field, const QString& text) {
    if (text == field || !editable())
        return;
    field = text;
    clearIfDiverged();
    Q_EMIT textsChanged();
    Q_EMIT changed();
}

void CallPlanFormFace::editTeach(const QString& text) {
    editText(_teach, text);
}

void CallPlanFormFace::editLearn(const QString& text) {
    editText(_learn, text);
}

void CallPlanFormFace::editOutcome(const QString& text) {
    editText(_outcome, text);
}

void CallPlanFormFace::chooseCategory(int index) {
    if (!categoryInteractive())
        return;
    const auto options = categoryOptions(_callType, *_categories);
    if (index < 0 || index >= int(options.size()))
        return;
    // The chosen value moves to the front of the next option list, so categoryIndex() stays 0
    // after a choice of, say, index 3.
    _callType = options[size_t(index)];
    // Changing the category alone never detaches the template.
    if (_activeTemplateId)
        _templateCallType = *_callType;
    clearIfDiverged();
    Q_EMIT changed();
}

// Compares the exact texts, untrimmed, so even an added blank detaches the template. Typing the
// old text back does not attach it again.
void CallPlanFormFace::clearIfDiverged() {
    if (_applyingTemplate || !_activeTemplateId)
        return;
    if (_teach != _templateTeach || _learn != _templateLearn || _outcome != _templateOutcome ||
        textOf(_callType) != _templateCallType)
        _activeTemplateId.reset();  // the save still names the template
}

// The form and its comparison texts are set from the same values, so the template starts out
// undiverged. Unsaved text in the fields is replaced.
void CallPlanFormFace::applyTemplate(int row) {
    if (!_templates || row < 0 || row >= int(_templates->size()) || !editable())
        return;
    const auto t = (*_templates)[size_t(row)];
    KestraAnalytics::Fields fields;
    if (!_call.cdrCallId.empty())
        fields.cdrCallId = _call.cdrCallId;
    fields.templateName = t.name;
    fields.callCategory = t.callType;
    KestraAnalytics::trackRaw(_call.contactId, "Call Plan Template Selected", fields);
    _applyingTemplate = true;
    _activeTemplateId = t.id;
    _appliedTemplateId = t.id;
    _callType = t.callType;
    _templateCallType = t.callType;
    _templateTeach = _teach = fromStd(t.teach);
    _templateLearn = _learn = fromStd(t.learn);
    _templateOutcome = _outcome = fromStd(t.desiredOutcome);
    _applyingTemplate = false;
    Q_EMIT textsChanged();
    Q_EMIT changed();
}

void CallPlanFormFace::clearFields() {
    _callType.reset();
    _teach.clear();
    _learn.clear();
    _outcome.clear();
}

void CallPlanFormFace::forgetTemplate() {
    _activeTemplateId.reset();
    _appliedTemplateId.reset();
    _templateCallType.clear();
    _templateTeach.clear();
    _templateLearn.clear();
    _templateOutcome.clear();
}

// Empties the fields as well as the template, but leaves the holder's plan untouched.
// _templateCleared stays set until a save, a reload or a new attach(), and keeps the old plan's
// template id out of the next save.
void CallPlanFormFace::clearTemplate() {
    _applyingTemplate = true;
    forgetTemplate();
    _templateCleared = true;
    clearFields();
    _applyingTemplate = false;
    Q_EMIT textsChanged();
    Q_EMIT changed();
}

// Does not ask whether anything changed, so an unchanged complete plan can be saved again. The
// result comes back through onState().
void CallPlanFormFace::save() {
    if (!_holder || !canSave())
        return;
    runDetached(_holder->save(_callType, _teach.trimmed().toStdString(),
                              _learn.trimmed().toStdString(), _outcome.trimmed().toStdString(),
                              resolveTemplateId()));
}

// Only opens the question; the plan is deleted once answerDelete() gets a yes.
void CallPlanFormFace::askDelete() {
    if (!canDelete() || saving() || _deleting)
        return;
    _confirmingDelete = true;
    Q_EMIT changed();
}

void CallPlanFormFace::answerDelete(bool confirmed) {
    if (!_confirmingDelete)
        return;
    // Closed before the delete starts, so a second answer finds no open question and returns.
    _confirmingDelete = false;
    Q_EMIT changed();
    if (confirmed && _holder && !_deleting)
        runDetached(runDelete());
}

// A set message from the holder means failure and is shown with the form left open; none means the
// plan is gone.
QCoro::Task<> CallPlanFormFace::runDelete() {
    QPointer<CallPlanFormFace> self(this);
    _deleting = true;
    Q_EMIT changed();
    auto pending = _holder->deletePlan();
    const auto message = co_await std::move(pending);
    // The face may have been destroyed during the wait, so no member is touched before this test.
    if (!self)
        co_return;
    _deleting = false;
    if (!message) {
        const auto cdr = ascii::trim(_call.cdrCallId);
        if (_call.isLive && !cdr.empty())
            ExecutedCallPlanRegistry::instance().markCallPlanDeletedDuringCall(cdr);
        Q_EMIT changed();
        // Comes last because onClose is the panel's own code; nothing of the face is used after
        // it.
        close();
        co_return;
    }
    _deleteError = fromStd(*message);
    Q_EMIT changed();
}

void CallPlanFormFace::dismissDeleteError() {
    if (_deleteError.isEmpty())
        return;
    _deleteError.clear();
    Q_EMIT changed();
}

void CallPlanFormFace::callNow() {
    if (callNowLabel().isEmpty() || saving())
        return;
    const auto* plan = carriedPlan();
    // Changes are saved only when the form is complete; otherwise the call goes ahead without
    // them. The plan is copied for the comparison, before save() can alter the holder's state. The
    // call does not wait for the save to finish.
    if (complete() && dirty(plan ? std::optional(*plan) : std::nullopt))
        save();
    KestraAnalytics::trackRaw(_call.contactId, "Initiate Call", {});
    _hooks.callContact(_call.contactId, ascii::trim(_call.phoneNumber),
                       ascii::trim(_call.fullName));
    close();
}

void CallPlanFormFace::close() {
    if (onClose)
        onClose();
}

}  // namespace vennari
