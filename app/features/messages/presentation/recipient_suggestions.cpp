#include "app/features/messages/presentation/recipient_suggestions.h"

#include <algorithm>
#include <map>
#include <set>

#include "app/features/messages/bloc/sms_messages_bloc.h"
#include "app/utils/ascii_text.h"
#include "app/utils/date_time_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::messages {

namespace {

std::string digitsOf(const std::string& number) {
    return PhoneNumberFormatter::extractNumericPortionOfPhoneNumber(number);
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The stored conversations by contact id and by the digits of their name; a later thread of
// the stored order replaces an earlier one under the same key.
struct ThreadIndex {
    std::map<std::string, const Thread*> byContact;
    std::map<std::string, const Thread*> byDigits;
    explicit ThreadIndex(const std::vector<Thread>& threads) {
        for (const auto& t : threads) {
            if (!t.contactId.value_or("").empty())
                byContact[*t.contactId] = &t;
            if (auto d = digitsOf(t.name); !d.empty())
                byDigits[d] = &t;
        }
    }
};

const DateTime& year2000() {
    static const DateTime at = fromLocalCivil({2000, 1, 1, 0, 0, 0, 0});
    return at;
}

}  // namespace

std::string RecipientChip::typeEntityLabel() const {
    if (type.empty())
        return entity;
    return entity.empty() ? type : type + " | " + entity;
}

std::string contactDisplayName(const graphql::Contact& c) {
    return ascii::trim(c.firstName.value_or("") + " " + c.lastName.value_or(""));
}

Suggestions suggestionsOf(const std::vector<graphql::Contact>& found, const std::string& query,
                          const std::vector<Thread>& threads) {
    Suggestions out;
    std::set<std::string> seen;
    for (const auto& c : found) {
        if (c.phoneNumbers.empty() || c.firstName.value_or("").find("***") != std::string::npos)
            continue;
        out.kept.push_back(c);
        const std::string name = contactDisplayName(c);
        for (const auto& number : c.phoneNumbers) {
            if (!seen.insert(c.id + ":" + digitsOf(number)).second)
                continue;
            out.chips.push_back(RecipientChip{
                .id = c.id,
                .title = name.empty() ? PhoneNumberFormatter::formatPhoneNumber(number) : name,
                .subtitle = number,
                .firstName = c.firstName.value_or(""),
                .lastName = c.lastName.value_or(""),
                .type = c.type.value_or(""),
                .entity = c.entity.value_or(""),
                .emails = c.emails,
            });
        }
    }
    const std::string needle = ascii::lower(query);
    const ThreadIndex index(threads);
    std::set<std::string> defaults;
    for (const auto& c : out.kept)
        if (!c.id.empty() && c.defaultContact.value_or(false))
            defaults.insert(c.id);
    const auto precedence = [&](const RecipientChip& chip) {
        const std::string title = ascii::lower(chip.title), subtitle = ascii::lower(chip.subtitle);
        if (startsWith(title, needle))
            return 0;
        if (startsWith(digitsOf(subtitle), needle) || startsWith(subtitle, needle))
            return 1;
        if (title.find(needle) != std::string::npos)
            return 2;
        return 3;
    };
    const auto recency = [&](const RecipientChip& chip) {
        const Thread* t = nullptr;
        if (auto it = index.byContact.find(chip.id);
            !chip.id.empty() && it != index.byContact.end())
            t = it->second;
        else if (auto d = index.byDigits.find(digitsOf(chip.subtitle)); d != index.byDigits.end())
            t = d->second;
        return t && t->updatedAt ? *t->updatedAt : year2000();
    };
    const auto isDefault = [&](const RecipientChip& chip) {
        return !chip.id.empty() && defaults.count(chip.id) > 0;
    };
    std::stable_sort(out.chips.begin(), out.chips.end(),
                     [&](const RecipientChip& a, const RecipientChip& b) {
                         if (int pa = precedence(a), pb = precedence(b); pa != pb)
                             return pa < pb;
                         if (bool da = isDefault(a), db = isDefault(b); da != db)
                             return da;
                         if (auto ra = recency(a), rb = recency(b); ra != rb)
                             return ra > rb;
                         return ascii::lower(a.title) < ascii::lower(b.title);
                     });
    return out;
}

bool isCompleteNumber(const std::string& phone) {
    return digitsOf(phone).size() >= 7;
}

std::vector<graphql::Contact> contactsWithNumber(const std::vector<graphql::Contact>& cache,
                                                 const std::string& phone) {
    std::vector<graphql::Contact> out;
    for (const auto& c : cache) {
        if (contactDisplayName(c).empty())
            continue;
        for (const auto& number : c.phoneNumbers)
            if (PhoneNumberFormatter::numbersMatch(number, phone)) {
                out.push_back(c);
                break;
            }
    }
    return out;
}

std::optional<ContactPick> localContactFor(const std::vector<graphql::Contact>& cache,
                                           const std::vector<Thread>& threads,
                                           const std::string& phone) {
    if (!isCompleteNumber(phone))
        return std::nullopt;
    const auto candidates = contactsWithNumber(cache, phone);
    if (candidates.empty())
        return std::nullopt;
    const auto pick = [](const graphql::Contact& c) {
        return ContactPick{c.id, contactDisplayName(c)};
    };
    for (const auto& c : candidates)
        if (c.defaultContact.value_or(false))
            return pick(c);
    const ThreadIndex index(threads);
    const graphql::Contact* newest = nullptr;
    std::optional<DateTime> newestAt;
    for (const auto& c : candidates) {
        auto it = index.byContact.find(c.id);
        if (c.id.empty() || it == index.byContact.end())
            continue;  // no conversation: passed over
        const DateTime at = it->second->updatedAt.value_or(DateTime{});
        if (!newest || at > *newestAt) {
            newest = &c;
            newestAt = at;
        }
    }
    return pick(newest ? *newest : candidates.front());
}

bool asksServiceFor(const std::vector<graphql::Contact>& cache, const std::string& phone) {
    if (digitsOf(phone).size() < 10)
        return false;
    for (const auto& c : contactsWithNumber(cache, phone))
        if (c.defaultContact.value_or(false))
            return false;
    return true;
}

}  // namespace vennari::messages
