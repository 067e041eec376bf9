// The campaigns page's face: the list, its search and paging, and the filter sheet.
#include "app/core/state/owned_holder.h"
#include "app/features/campaigns/bloc/campaign_bloc.h"
#include "app/features/history/presentation/history_faces.h"
#include "app/features/history/presentation/history_faces_support.h"
#include "app/features/history/presentation/history_rows.h"
#include "app/features/history/presentation/history_scope.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/date_time_text.h"

namespace vennari {

using namespace history_faces_detail;
using history::Row;

// --- Campaigns --------------------------------------------------------------------------

CampaignsFace::CampaignsFace(QObject* parent)
    : ScopedFace(parent),
      _model({"name", "status", "statusText", "counters", "canStart", "canStop", "firstOfDay",
              "lastOfDay"}),
      _days({"label", "inMonth", "weekend", "selectable", "rangeStart", "rangeEnd", "inRange"}) {}

// The listener set up in build captures this face, so its subscription and the bloc are handed
// over together here, before the members it writes to are destroyed.
CampaignsFace::~CampaignsFace() {
    closeOwnedHolder(_campaigns, _bloc);
}

// The listener is attached before the first load is added, so the states that load produces reach
// the page. Each state is turned into a status and a complete new set of rows; nothing is patched
// in place.
void CampaignsFace::build(HistoryScope& scope) {
    Log::d("CampaignsPage CREATED -> " + std::to_string(reinterpret_cast<quintptr>(this)));
    _bloc = std::make_unique<CampaignBloc>();
    _campaigns = _bloc->listen([this](const CampaignState& state) {
        using Kind = CampaignState::Kind;
        if (state.kind == Kind::error)
            _scope->toast(state.message);
        // An error ends as None, as does the initial state: the toast above carries the message
        // and the page shows neither a list nor the empty notice.
        if (state.kind == Kind::loading)
            _status = ListStatus::Loading;
        else if (state.kind == Kind::loaded)
            _status = state.campaigns.empty() ? ListStatus::Empty : ListStatus::List;
        else
            _status = ListStatus::None;
        // The role hook may be unset; the rows are then built with an empty role.
        const std::string role = _scope->hooks().userRole ? _scope->hooks().userRole() : "";
        const DateTime now = _scope->clock().now();
        std::vector<Row> rows;
        // In any other state the rows stay empty, so the model is cleared while a load is running
        // or after it failed.
        if (state.kind == Kind::loaded)
            for (const auto& campaign : state.campaigns) {
                Row row = history::campaignRow(campaign, role, now);
                // One card holds the whole list.
                row["firstOfDay"] = rows.empty();
                // Read before the row is appended, hence the plus one: with three campaigns the
                // third sees two rows, and 2 + 1 == 3. A lone campaign is both first and last.
                row["lastOfDay"] = rows.size() + 1 == state.campaigns.size();
                rows.push_back(std::move(row));
            }
        _model.setRows(std::move(rows));
        Q_EMIT stateChanged();
    });
    // A campaign stopped on its details page changed the list.
    connect(&scope, &HistoryScope::campaignStopped, this,
            [this] { _bloc->add(LoadCampaignsEvent{_bloc->state().filters}); });
    _bloc->add(LoadCampaignsEvent{});
}

// The text is copied into the delayed action, which decides only when it runs: a blank query
// becomes a load with empty filters, anything else is searched as typed, untrimmed.
void CampaignsFace::search(const QString& typed) {
    if (!_scope)
        return;
    const std::string query = text(typed);
    _waits->run("campaign_debounce", kSearchWait, [this, query] {
        if (ascii::trim(query).empty())
            _bloc->add(LoadCampaignsEvent{});
        else
            _bloc->add(SearchEvent{query});
    });
}

// Asks for more only if the list is full up to the end of the current page. At offset 0, 100
// campaigns allow another request, while 40 mean the service had no more to give.
void CampaignsFace::scrolled(double position, double extent) {
    if (_bloc && nearTheEnd(position, extent) &&
        _bloc->allCampaigns().size() >= size_t(_bloc->pageOffset() + CampaignBloc::kPageSize))
        _bloc->add(LoadMoreCampaignsEvent{});
}

// The row is looked up again, so a key that has left the list, or a row that can't be started now,
// is ignored.
void CampaignsFace::start(const QString& key) {
    if (_bloc && _model.find(key) && _model.find(key)->value("canStart").toBool())
        _bloc->add(StartCampaignEvent{text(key)});
}

void CampaignsFace::stop(const QString& key) {
    if (_bloc && _model.find(key) && _model.find(key)->value("canStop").toBool())
        _bloc->add(StopListedCampaignEvent{text(key)});
}

// Campaigns without an id can't be opened. The whole campaign travels as JSON with the route, and
// the details page reads it from there.
void CampaignsFace::open(const QString& key) {
    if (!_bloc || !_scope)
        return;
    for (const auto& campaign : _bloc->state().campaigns)
        if (campaign.campaignId && *campaign.campaignId == text(key)) {
            _scope->push("/campaigns/campaign-details", campaign.toJson());
            return;
        }
}

namespace {

QStringList listOf(const std::vector<std::string>& texts) {
    QStringList out;
    for (const auto& t : texts)
        out.append(QString::fromStdString(t));
    return out;
}

}  // namespace

bool CampaignsFace::filterActive() const {
    if (!_bloc)
        return false;
    const auto& f = _bloc->state().filters;
    // The optionals are tested for presence, not value, so isActive set to false still counts as a
    // filter. The search text and isAll don't count.
    return f.isActive || f.isDraft || f.startDate || f.endDate;
}

QStringList CampaignsFace::chosenStatuses() const {
    return _sheet ? listOf(_sheet->chosen()) : QStringList();
}

QStringList CampaignsFace::offeredStatuses() const {
    return _sheet ? listOf(_sheet->offered()) : QStringList();
}

// The sheet is a working copy: status and day choices stay in it until applyFilter, and closing it
// discards them.
void CampaignsFace::openFilter() {
    if (!_bloc)
        return;
    // The sheet starts from a loaded list's filters, else empty.
    const auto& state = _bloc->state();
    const DateTime now = _scope ? _scope->clock().now() : nowDateTime();
    _sheet = history::CampaignFilterChoices::fromFilters(
        state.kind == CampaignState::Kind::loaded ? state.filters : CampaignFilters{}, now);
    sheetChanged();
}

void CampaignsFace::closeFilter() {
    _sheet.reset();
    sheetChanged();
}

void CampaignsFace::chooseStatus(const QString& option) {
    if (!_sheet)
        return;
    _sheet->choose(text(option));
    // Statuses don't affect the calendar, so the day rows needn't be rebuilt.
    Q_EMIT stateChanged();
}

void CampaignsFace::removeStatus(const QString& option) {
    if (!_sheet)
        return;
    _sheet->remove(text(option));
    Q_EMIT stateChanged();
}

// Unlike the other sheet edits this reaches the bloc at once, and the sheet stays open.
void CampaignsFace::resetFilter() {
    if (!_sheet || !_bloc)
        return;
    _sheet->clear();
    _bloc->add(ClearFiltersEvent{});
    sheetChanged();
}

QString CampaignsFace::monthTitle() const {
    return _sheet ? QString::fromStdString(_sheet->monthTitle()) : QString();
}

QString CampaignsFace::periodText() const {
    return _sheet ? QString::fromStdString(_sheet->periodText()) : QString();
}

// Takes the key made in sheetChanged: "2024-03-07" splits into 2024, 3 and 7. A key without
// exactly three parts is ignored.
void CampaignsFace::tapDay(const QString& key) {
    const QStringList parts = key.split(QLatin1Char('-'));
    if (!_sheet || parts.size() != 3)
        return;
    _sheet->tapDay(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
    sheetChanged();
}

void CampaignsFace::turnMonth(int delta) {
    if (!_sheet)
        return;
    _sheet->turnMonth(delta);
    sheetChanged();
}

void CampaignsFace::clearPeriod() {
    if (!_sheet)
        return;
    _sheet->clearPeriod();
    sheetChanged();
}

// Rebuilds the day grid from the sheet; with no sheet the grid is emptied.
void CampaignsFace::sheetChanged() {
    std::vector<Row> rows;
    if (_sheet)
        for (const auto& d : _sheet->monthDays()) {
            Row row;
            row["key"] = QString::asprintf("%04d-%02d-%02d", d.year, d.month, d.day);
            row["label"] = QString::number(d.day);
            row["inMonth"] = d.inMonth;
            row["weekend"] = d.weekend;
            row["selectable"] = d.selectable;
            row["rangeStart"] = d.rangeStart;
            row["rangeEnd"] = d.rangeEnd;
            row["inRange"] = d.inRange;
            rows.push_back(std::move(row));
        }
    _days.setRows(std::move(rows));
    Q_EMIT stateChanged();
}

void CampaignsFace::applyFilter() {
    if (!_sheet || !_bloc || !_sheet->canApply())
        return;
    // Worked out before the reset is added, because it builds on the filters the bloc holds now.
    const CampaignFilters filters = _sheet->applied(_bloc->state().filters);
    _bloc->add(ResetFiltersEvent{});
    // Must follow the reset; the other way round, the reset would come after the new filters.
    _bloc->add(UpdateFiltersEvent{filters});
    closeFilter();
}

}  // namespace vennari
