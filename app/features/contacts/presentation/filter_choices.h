// What the two filter panels hold between their opening and Apply: the contact filter's type,
// entities and creators with the rules that tie them together, and the colleague filter's teams
// and roles. Plain values; the panels' faces show them and hand them to the list holders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/features/contacts/data/team_repository_impl.h"
#include "app/features/contacts/domain/entities/teammate.h"

namespace vennari::contacts {

// "Private", "Shared" and, unless CRM contacts are restricted for the user, "CRM".
std::vector<std::string> contactTypeOptions(bool crmRestricted);
// The colleagues as creators: id and "last, first" (or the one name given, else "Unknown"),
// sorted by last name, then first name, regardless of letter case.
std::vector<Team> creatorOptions(const std::vector<teammates::Teammate>& colleagues);

// The colour (ARGB) of an entity's chip in the contact filter: the CRM entities' own, else
// lavender.
uint32_t entityChipColour(const std::string& entity);

struct ContactFilterChoice {
    std::vector<std::string> types;  // at most one
    std::vector<std::string> entities;
    std::vector<Team> users;
    bool crmAccess = false;  // the user may see CRM contacts

    bool hasSelection() const { return !types.empty() || !entities.empty() || !users.empty(); }
    // No type chosen, or "CRM" chosen by a user who may see CRM contacts.
    bool entityAllowed() const;
    // No type chosen, or neither "PRIVATE" nor "CRM" (in capitals).
    bool userAllowed() const;
    std::string userDisabledText() const;
    // One type at a time: choosing one drops the choices it no longer allows.
    void chooseType(const std::string& type);
    void removeType(const std::string& type);
    void addEntity(const std::string& entity);
    void removeEntity(const std::string& entity);
    void addUser(const Team& user);
    void removeUser(const std::string& id);
    // The loaded entity names not chosen yet ("Local" left out while the type is "CRM").
    std::vector<std::string> entityOptions(const std::vector<std::string>& loaded) const;
    std::vector<Team> userOptions(const std::vector<Team>& all) const;
};

struct TeamFilterChoice {
    std::vector<Team> teams;
    std::vector<std::string> roles;

    bool hasSelection() const { return !teams.empty() || !roles.empty(); }
    void addTeam(const Team& team);
    void removeTeam(const std::string& id);
    void addRole(const std::string& role);
    void removeRole(const std::string& role);
    std::vector<Team> teamOptions(const std::vector<Team>& all) const;
    // "Admin", "Supervisor", "Agent", those not chosen yet.
    std::vector<std::string> roleOptions() const;
};

}  // namespace vennari::contacts
