/*
 * Presents the number the user's calls go out with and the sheet from which another is picked.
 * States from the source pass through one handler, which rebuilds the picked-from list and the row
 * model together, so a row index means the same number in both. Opening the sheet asks for a new
 * fetch, and a pick is sent to the source; its outcome comes back as a later state and is told in
 * a toast. Until the numbers name a default, the texts fall back to the stored user's values.
 */
#include "app/features/dial/presentation/caller_id_face.h"

#include <algorithm>
#include <chrono>

#include "app/components/app_toast_controller.h"
#include "app/components/kit_typeface.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::dial {

using PKind = UserPhoneNumbersState::Kind;

namespace {

constexpr auto kToastDuration = std::chrono::seconds(3);

QString callerIdText(const std::string& text) {
    return QString::fromStdString(text);
}

// Loading counts as well, so the numbers that state carries stay on the sheet during a fetch. Any
// other kind, an error included, empties it.
bool listsNumbers(PKind kind) {
    return kind == PKind::Loading || kind == PKind::Loaded || kind == PKind::DefaultUpdated;
}

char upper(char c) {
    // Changes ASCII letters only; other bytes, such as parts of UTF-8 characters, pass through
    // unchanged.
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool isPrivate(const user::PhoneNumber& n) {
    if (!n.ownershipType)
        return false;
    std::string type = *n.ownershipType;
    for (auto& c : type)
        c = upper(c);
    return type == "PRIVATE";
}

}  // namespace

std::vector<user::PhoneNumber> privateNumbersFirst(std::vector<user::PhoneNumber> numbers) {
    // Stable, so each group keeps its order: shared A, private B, shared C, private D becomes B,
    // D, A, C.
    std::stable_partition(numbers.begin(), numbers.end(), isPrivate);
    return numbers;
}

QString ownershipLabel(const std::optional<std::string>& ownershipType) {
    if (!ownershipType)
        return {};
    std::string out;
    bool wordStart = true;
    for (char c : *ownershipType) {
        if (c == '_' || c == ' ') {
            // A run of separators gives one space and a leading one gives none; a trailing space
            // is trimmed at the end. "_PRE__PROVISIONED" becomes "Pre Provisioned".
            if (!out.empty() && out.back() != ' ')
                out += ' ';
            wordStart = true;
            continue;
        }
        out += wordStart ? upper(c) : ascii::lower(std::string_view(&c, 1)).front();
        wordStart = false;
    }
    return callerIdText(ascii::trim(out));
}

// ---- list model ----------------------------------------------------------------------------

CallerIdListModel::CallerIdListModel(QObject* parent)
    : RowListModel({"name", "number", "ownership", "isDefault", "flag"}, parent) {}

// Keyed by the number: a pick moves the check mark between two rows, which are redrawn in place
// (a reset would take the tapped row away while its handler still runs).
void CallerIdListModel::setRows(const std::vector<CallerIdRow>& rows) {
    std::vector<Row> shown;
    for (const auto& row : rows)
        shown.push_back({{"key", row.number},
                         {"name", row.name},
                         {"number", row.number},
                         {"ownership", row.ownership},
                         {"isDefault", row.isDefault},
                         {"flag", row.flag}});
    RowListModel::setRows(std::move(shown));
}

// ---- face ----------------------------------------------------------------------------------

CallerIdFace::CallerIdFace(QObject* parent) : ScopedFace(parent) {}

CallerIdFace::~CallerIdFace() {
    _states.cancel();
}

void CallerIdFace::build(CallScope& scope) {
    _source = scope.callerId();
    // With no source the face is unavailable, its texts stay empty, and open() and choose() do
    // nothing.
    if (!_source)
        return;
    _states = _source->listen([this](const UserPhoneNumbersState& s) { onNumbers(s, true); });
    // The outcome of a change made before this selector was made was told then: the dial pad
    // is made again after every call, and must not repeat it.
    onNumbers(_source->numbers(), false);
}

void CallerIdFace::onNumbers(const UserPhoneNumbersState& s, bool announce) {
    if (announce && s.kind == PKind::DefaultUpdated) {
        _choosing = false;
        // Shown for any announced default update, whether or not the pick was made through this
        // face.
        AppToastController::instance().show("Default number updated successfully", "", {}, "check",
                                            kToastDuration);
    } else if (announce && s.kind == PKind::Error && _choosing) {
        _choosing = false;
        AppToastController::instance().show("Default number failed to update, try again later", "",
                                            {}, "warning", kToastDuration);
    }
    // Has to be rebuilt in step with the model, since choose() takes the model's row index into
    // this list.
    _shown = listsNumbers(s.kind) ? privateNumbersFirst(s.phoneNumbers)
                                  : std::vector<user::PhoneNumber>{};
    std::vector<CallerIdRow> rows;
    for (const auto& n : _shown)
        rows.push_back({callerIdText(n.name.value_or(n.number)),
                        callerIdText(PhoneNumberFormatter::formatStaticPhoneNumber(n.number)),
                        ownershipLabel(n.ownershipType),
                        s.defaultPhoneNumber && s.defaultPhoneNumber->number == n.number,
                        QString::fromStdString(kitFlagOfNumber(n.number))});
    _model.setRows(std::move(rows));
    Q_EMIT stateChanged();
}

QString CallerIdFace::name() const {
    if (!_source)
        return {};
    const auto& s = _source->numbers();
    if (listsNumbers(s.kind) && s.defaultPhoneNumber) {
        const auto& n = *s.defaultPhoneNumber;
        // An empty name counts as none, and the number takes its place.
        return callerIdText(n.name && !n.name->empty() ? *n.name : n.number);
    }
    const auto id = _source->storedCallerId().value_or("");
    const auto named = _source->storedCallerName();
    return callerIdText(named && !named->empty() ? *named : id);
}

QString CallerIdFace::number() const {
    if (!_source)
        return {};
    const auto& s = _source->numbers();
    const auto shown = listsNumbers(s.kind) && s.defaultPhoneNumber
                           ? s.defaultPhoneNumber->number
                           : _source->storedCallerId().value_or("");
    return shown.empty() ? QString() : callerIdText(PhoneNumberFormatter::formatPhoneNumber(shown));
}

bool CallerIdFace::loading() const {
    return _source && _source->numbers().kind == PKind::Loading;
}

bool CallerIdFace::hasNumbers() const {
    return _source && listsNumbers(_source->numbers().kind);
}

void CallerIdFace::open() {
    if (_source)
        _source->fetch();
}

void CallerIdFace::choose(int row) {
    // The index comes from QML and may be stale if the list shrank after the sheet was drawn.
    if (!_source || row < 0 || row >= int(_shown.size()))
        return;
    // A copy, because a state arriving during the choose call below would replace _shown and leave
    // a reference dangling.
    const auto picked = _shown[std::size_t(row)];
    if (_scope)
        _scope->track("Set Outbound Identity", "");
    // Set before the request, so that a failure reported during the call itself still counts as
    // the failed change.
    _choosing = true;
    _source->choose(picked);
}

}  // namespace vennari::dial
