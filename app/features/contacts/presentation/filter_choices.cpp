/*
 * Holds the rules behind the two filter panels: what is offered, which choices go together and in
 * which order entries stand. The free functions supply types, creators and chip colours; the two
 * structs keep what was chosen and work out what is left to offer. Adding a value twice keeps one,
 * and removing an absent one changes nothing. Order matters throughout, because the panels' faces
 * address entries by index. Adding an entity or user does not check whether the type allows it, so
 * the caller asks entityAllowed() or userAllowed() first.
 */
#include "app/features/contacts/presentation/filter_choices.h"

#include <algorithm>
#include <utility>

#include "app/utils/ascii_text.h"

namespace vennari::contacts {

uint32_t entityChipColour(const std::string& entity) {
    static const std::pair<const char*, uint32_t> kColours[] = {{"Candidate", 0xFF14BE8F},
                                                                {"ClientContact", 0xFFE79F3C},
                                                                {"Lead", 0xFFAA6699},
                                                                {"Account", 0xFF5867E8},
                                                                {"Contact", 0xFF9602C7}};
    // The match is exact, letter case included: "Lead" gives 0xFFAA6699, while "lead" falls
    // through to the default.
    for (const auto& [name, colour] : kColours)
        if (entity == name)
            return colour;
    return 0xFFC4B5FD;
}
namespace {

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}
void eraseValue(std::vector<std::string>& list, const std::string& value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}
// The id alone decides, so two teams with the same name remain separate choices.
bool hasId(const std::vector<Team>& list, const std::string& id) {
    return std::any_of(list.begin(), list.end(), [&](const Team& t) { return t.id == id; });
}
// The chosen creators and teams: each once, by id.
void addOnce(std::vector<Team>& chosen, const Team& team) {
    if (!hasId(chosen, team.id))
        chosen.push_back(team);
}
void eraseId(std::vector<Team>& chosen, const std::string& id) {
    chosen.erase(
        std::remove_if(chosen.begin(), chosen.end(), [&](const Team& t) { return t.id == id; }),
        chosen.end());
}
// The offered ones: those of `all` not chosen yet, in their order.
std::vector<Team> notChosen(const std::vector<Team>& all, const std::vector<Team>& chosen) {
    std::vector<Team> out;
    for (const auto& team : all)
        if (!hasId(chosen, team.id))
            out.push_back(team);
    return out;
}

}  // namespace

std::vector<std::string> contactTypeOptions(bool crmRestricted) {
    // "CRM" stands last, so "Private" keeps index 0 and "Shared" index 1 in both lists.
    if (crmRestricted)
        return {"Private", "Shared"};
    return {"Private", "Shared", "CRM"};
}

std::vector<Team> creatorOptions(const std::vector<teammates::Teammate>& colleagues) {
    auto sorted = colleagues;
    // Sorts on the name parts, not on the text shown, so a missing last name counts as empty and
    // comes first. A colleague without names, one with only the first name "Bo" and one called "Al
    // Zed" come out as "Unknown", "Bo", "Zed, Al". Equal names keep their incoming order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        const auto al = ascii::lower(a.lastName.value_or("")),
                   bl = ascii::lower(b.lastName.value_or(""));
        if (al != bl)
            return al < bl;
        return ascii::lower(a.firstName.value_or("")) < ascii::lower(b.firstName.value_or(""));
    });
    std::vector<Team> out;
    out.reserve(sorted.size());
    for (const auto& mate : sorted) {
        const std::string first = mate.firstName.value_or("");
        const std::string last = mate.lastName.value_or("");
        std::string name = !first.empty() && !last.empty() ? last + ", " + first
                           : !last.empty()                 ? last
                           : !first.empty()                ? first
                                                           : std::string("Unknown");
        out.push_back(Team{mate.id, std::move(name)});
    }
    return out;
}

bool ContactFilterChoice::entityAllowed() const {
    // The access flag matters only once a type is chosen; with no type, entities are open even
    // without it.
    return types.empty() || (contains(types, "CRM") && crmAccess);
}

bool ContactFilterChoice::userAllowed() const {
    if (types.empty())
        return true;
    return std::none_of(types.begin(), types.end(), [](const std::string& t) {
        // Put in capitals because the option is spelled "Private", which a direct comparison with
        // "PRIVATE" would miss.
        const auto u = ascii::upper(t);
        return u == "PRIVATE" || u == "CRM";
    });
}

std::string ContactFilterChoice::userDisabledText() const {
    // Only meaningful while userAllowed() is false: whatever is not PRIVATE, even an empty type
    // list, gets the CRM text.
    const bool isPrivate = std::any_of(types.begin(), types.end(), [](const std::string& t) {
        return ascii::upper(t) == "PRIVATE";
    });
    return isPrivate ? "User filter not allowed for type PRIVATE"
                     : "User filter not allowed for type CRM";
}

void ContactFilterChoice::chooseType(const std::string& type) {
    // Both answers must be taken before types is replaced, since they are worked out from it.
    // Going from no type to "Shared" clears the entities and keeps the users; going from no type
    // to "CRM" clears the users and keeps the entities except "Local".
    const bool entitiesWereAllowed = entityAllowed();
    const bool usersWereAllowed = userAllowed();
    types = {type};
    if (entitiesWereAllowed && type != "CRM")
        entities.clear();
    if (usersWereAllowed && type == "CRM")
        users.clear();
    if (type == "CRM")
        eraseValue(entities, "Local");
}

void ContactFilterChoice::removeType(const std::string& type) {
    eraseValue(types, type);
}

void ContactFilterChoice::addEntity(const std::string& entity) {
    if (!contains(entities, entity))
        entities.push_back(entity);
}

void ContactFilterChoice::removeEntity(const std::string& entity) {
    eraseValue(entities, entity);
}

void ContactFilterChoice::addUser(const Team& user) {
    addOnce(users, user);
}

void ContactFilterChoice::removeUser(const std::string& id) {
    eraseId(users, id);
}

std::vector<std::string> ContactFilterChoice::entityOptions(
    const std::vector<std::string>& loaded) const {
    const bool crm = contains(types, "CRM");
    std::vector<std::string> out;
    // With "Lead", "Local" and "Account" loaded and "Lead" chosen, the type "CRM" leaves only
    // "Account"; with no type, "Local" and "Account" remain.
    for (const auto& name : loaded)
        if (!contains(entities, name) && !(crm && name == "Local"))
            out.push_back(name);
    return out;
}

std::vector<Team> ContactFilterChoice::userOptions(const std::vector<Team>& all) const {
    return notChosen(all, users);
}

void TeamFilterChoice::addTeam(const Team& team) {
    addOnce(teams, team);
}

void TeamFilterChoice::removeTeam(const std::string& id) {
    eraseId(teams, id);
}

void TeamFilterChoice::addRole(const std::string& role) {
    if (!contains(roles, role))
        roles.push_back(role);
}

void TeamFilterChoice::removeRole(const std::string& role) {
    eraseValue(roles, role);
}

std::vector<Team> TeamFilterChoice::teamOptions(const std::vector<Team>& all) const {
    return notChosen(all, teams);
}

std::vector<std::string> TeamFilterChoice::roleOptions() const {
    std::vector<std::string> out;
    // The fixed sequence sets the indexes: once "Supervisor" is chosen, index 1 means "Agent".
    for (const char* role : {"Admin", "Supervisor", "Agent"})
        if (!contains(roles, role))
            out.emplace_back(role);
    return out;
}

}  // namespace vennari::contacts
