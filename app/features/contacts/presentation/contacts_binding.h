// The contacts family's binding in the signed-in session: the window's contact and colleague list
// holders, which it publishes for the families that list parties (the add-to-call and transfer
// lists), the default-contact panel's way to the live calls, and the contacts scope over them.
// UI thread only; owned by the session.
#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/core/session/session_context.h"
#include "app/features/contacts/domain/entities/teammate.h"

namespace vennari {

class ContactsHolders;

std::unique_ptr<FamilyBinding> makeContactsBinding(SessionContext& context);

// The colleague a call's party is: the colleague list's fresher record (when `holders` is
// given), else the stored one.
std::optional<teammates::Teammate> teammateOfParty(const nlohmann::ordered_json& party,
                                                   const ContactsHolders* holders);

}  // namespace vennari
