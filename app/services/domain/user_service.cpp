#include "app/services/domain/user_service.h"

#include <algorithm>
#include <stdexcept>

#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/operation_options.h"
#include "app/graphql/simdjson.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"

namespace vennari {

using graphql::Json;

graphql::User UserV2Mapper::toUser(const graphql::UserV2& v) {
    graphql::User u;
    u.typeName = v.typeName;
    u.id = v.id;
    u.createdAt = v.createdAt;
    u.updatedAt = v.updatedAt;
    u.firstName = v.firstName.value_or("");
    u.lastName = v.lastName.value_or("");
    u.email = v.email.value_or("");
    u.role = v.role.value_or(graphql::UserRole::AGENT);
    u.extension = v.extension.value_or("");
    u.companyName = v.companyName;
    u.jobTitle = v.jobTitle;
    u.department = v.department;
    u.timezone = v.timezone;
    u.image = v.image;
    u.defaultPhoneNumber = v.defaultPhoneNumber;
    u.defaultOutboundCallerId = v.defaultOutboundCallerId;
    if (v.numbers) {
        for (const auto& entry : *v.numbers) {
            if (!entry)
                continue;
            graphql::PhoneNumber n{};
            n.id = entry->id.value_or("");
            n.active = entry->isActive.value_or(false);
            n.name = entry->name;
            n.number = entry->number.value_or("");
            n.routingType = graphql::PhoneNumberRoutingType::Unknown;
            n.createdAt = graphql::nowLocal();
            u.phoneNumbers.push_back(std::move(n));
        }
    }
    u.sipCredentials = v.sipCredentials;
    if (v.credentials) {
        for (const auto& entry : *v.credentials) {
            if (entry)
                u.credentials.push_back(*entry);  // a copy of its own
        }
    }
    u.userSettings = v.userSettings;
    u.locationId = v.locationId;
    std::vector<graphql::Team> teams;
    std::vector<std::optional<std::string>> teamIds;
    if (v.teams) {
        for (const auto& entry : *v.teams) {
            if (!entry)
                continue;
            teams.push_back({"Team", entry->id.value_or(""), entry->name.value_or("")});
            teamIds.push_back(entry->id);
        }
    }
    u.teams = std::move(teams);
    u.teamIds = std::move(teamIds);
    u.supervisedTeamIds = v.supervisedTeamIds;
    u.voicemail = v.voicemail;
    u.productId = v.productId;
    u.productName = v.productName;
    u.product = v.product;
    return u;
}

Json UserService::userSelection() {
    // companyName too: the side menu and the profile show it under the user's name.
    return selectionFromText(
        "id firstName defaultOutboundCallerId email lastName extension companyName status role "
        "locationId productId productName presence "
        "defaultPhoneNumber { id active name number routingType routingData routingLocationName "
        "createdAt updatedAt } "
        "image { url caption } "
        "numbers { id name number numberId isActive status } "
        "teams { id name supervisorId } "
        "supervisedTeams { id supervisorId name } "
        "product { id isoCountryCode countryName description type name externalProductId "
        "restrictionSet "
        "smsAllowance { national { phoneNumberPrefixes isAllowanceUnlimited allowanceValue } "
        "international { callingCountryCodes isAllowanceUnlimited allowanceValue } } "
        "callsAllowance { national { phoneNumberPrefixes isAllowanceUnlimited allowanceValue } "
        "international { callingCountryCodes isAllowanceUnlimited allowanceValue } } } "
        "credentials { username password deviceType } "
        "createdAt updatedAt teamIds supervisedTeamIds "
        "permissions { accessToCRMContacts } "
        "userSettings { accessToOthersActivityHistory sharingActivityHistory sms locale "
        "c2cOutboundCallDevice sharedContact accessToCRMContacts voicemailDrop { enabled } "
        "callFeedbackPrompt { enabled enabledForCallsOverNDuration showFeedbackLater } "
        "alwaysForward { enabled externalPhoneNumber teammateId type } "
        "ifNoAnswerForward { enabled externalPhoneNumber teammateId type } "
        "ifBusyForward { enabled externalPhoneNumber teammateId type } "
        "callPreferences { enabled wrapUpTime } notesAndCategories { enabled } "
        "aiAutoNote { enabled } callTranscription { enabled } callSummary { enabled } "
        "voicemailTranscription { enabled } callRecording { enabled } "
        "autoRecordOutboundCall { enabled } autoRecordInboundCall { enabled } "
        "missedCallEmailNotifications { enabled } accessToReport { enabled } "
        "pauseResumeControls { enabled } crmOpenDeeplinkWhenCallingInSoftphone "
        "crmOpenDeeplinkWhenCallingInSoftphoneV2 { inbound outbound } "
        "crmNotesAndCategoriesInSoftphone crmLocationForNotesInSoftphone "
        "voicemail { enabled type text audioLink audioFile voicemailToEmailAble } "
        "aiAutoCallSummary { enabled } aiSyncSummaryToCRM { enabled } kestraCall { enabled } "
        "kestraInsight { enabled } autoCallRecording { enabled } autoAnswer } "
        "voicemail { enabled type text audioLink audioFile voicemailToEmailAble }");
}

const Json& UserService::companySelection() {
    static const Json selection = selectionFromText(
        "id profilePicture name locale timezone settings { callFeedbackPrompt "
        "callTranscription { enabled } callSummary { enabled } voicemailTranscription { enabled } "
        "callRecording { enabled } autoRecordInboundCall { enabled } "
        "autoRecordOutboundCall { enabled } pauseResumeControls { enabled } "
        "alwaysForward { enabled } ifNoAnswerForward { enabled } ifBusyForward { enabled } "
        "smsMessaging { enabled } voicemailDrop aiAutoCallSummary { enabled } "
        "aiSyncSummaryToCRM { enabled } mwbSettings { enabled } allowNewEntityForUnknownNumber "
        "aiAutoNote autoDetectLangForTranscription kestraCall { enabled } "
        "kestraInsight { enabled } callRecordingConsent { message enabled } autoAnswer }");
    return selection;
}

QCoro::Task<std::optional<graphql::User>> UserService::fetchUser() {
    try {
        const auto id = co_await ServiceClient::userId();
        if (!id || id->empty())
            throw std::runtime_error("User ID not found");
        // Awaited as a named task: g++ 12 may destroy a co_await expression's temporaries twice.
        auto pending = graphql::Query::userV2(
            *id, userSelection(),
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::noCache}));
        const auto user = co_await std::move(pending);
        Log::d("UserService: ID: " + (user ? user->id : std::string("null")));
        if (!user)
            co_return std::nullopt;
        co_return UserV2Mapper::toUser(*user);
    } catch (...) {
        Log::e("UserService: Error fetching user: " + errorText(std::current_exception()));
        throw;
    }
}

QCoro::Task<std::optional<graphql::Company>> UserService::fetchCompany() {
    try {
        // The catalogue's company query selects its own predefined fields.
        auto pending = graphql::Query::company(
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::noCache}));
        auto company = co_await std::move(pending);
        co_return company;
    } catch (...) {
        Log::d("UserService: Error fetching company:" + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

namespace {

bool nameBefore(const graphql::PhoneNumber& a, const graphql::PhoneNumber& b) {
    if (!a.name || !b.name)
        return !a.name && b.name;
    return *a.name < *b.name;
}

constexpr const char* kPhoneNumbersDocument =
    "query getUsersPhoneNumbers($ids: [ID!]!, $includeSharedNumbers: Boolean) {\n"
    "  usersPhoneNumbers(ids: $ids, includeSharedNumbers: $includeSharedNumbers) {\n"
    "    id\n"
    "    phoneNumbers {\n"
    "      id\n      name\n      number\n      active\n      routingType\n      routingData\n"
    "      routingLocationName\n      createdAt\n      updatedAt\n      ownershipType\n"
    "    }\n"
    "  }\n"
    "}\n";

}  // namespace

void sortPhoneNumbersByName(std::vector<graphql::PhoneNumber>& numbers) {
    std::stable_sort(numbers.begin(), numbers.end(), nameBefore);
}

QCoro::Task<std::vector<graphql::PhoneNumber>> UserService::fetchUserPhoneNumbers(
    std::optional<std::string> defaultNumber) {
    const auto id = co_await ServiceClient::userId();
    if (!id || id->empty())
        throw std::runtime_error("User ID not found");
    Log::p("UserService: Fetching phone numbers for user ID: " + *id +
           " Default number: " + defaultNumber.value_or("null"));
    const Json variables = {{"ids", Json::array({*id})}, {"includeSharedNumbers", true}};
    auto pending = ServiceClient::client().query(
        graphql::CustomQueryOptions({.document = graphql::GraphQLDocument{kPhoneNumbersDocument},
                                     .variables = variables,
                                     .fetchPolicy = graphql::FetchPolicy::networkOnly}));
    const graphql::OperationResult result = co_await std::move(pending);
    std::vector<graphql::PhoneNumber> out;
    if (result.exception) {
        Log::printWrapped("UserService: Error fetching phone numbers: " +
                          errorText(result.exception));
        co_return out;
    }
    const Json* list = result.data && result.data->contains("usersPhoneNumbers")
                           ? &(*result.data)["usersPhoneNumbers"]
                           : nullptr;
    if (!list || !list->is_array() || list->empty()) {
        Log::printWrapped("UserService: No data returned from GraphQL query");
        co_return out;
    }
    const Json& numbers = (*list)[0].at("phoneNumbers");
    if (!numbers.is_array())
        throw std::runtime_error("usersPhoneNumbers: phoneNumbers is not a list");
    for (const Json& item : numbers) {
        auto number = graphql::PhoneNumber::fromJson(item);
        if (!number.active ||
            number.ownershipType == graphql::PhoneNumberOwnershipType::PRE_PROVISIONED)
            continue;
        out.push_back(std::move(number));
    }
    // One stable order by name; equally named numbers keep the order the service sent.
    sortPhoneNumbersByName(out);
    co_return out;
}

QCoro::Task<bool> UserService::updateDefaultPhoneNumber(graphql::PhoneNumber phoneNumber) {
    try {
        const auto id = co_await ServiceClient::userId();
        if (!id || id->empty())
            throw std::runtime_error("User ID not found");
        auto pending = graphql::Mutation::updateUserDDI(
            graphql::InputUpdateUserDDIInput(
                {.id = *id,
                 .settings = graphql::InputUpdateUserSettingsInput(
                     {.defaultOutboundCallerId = phoneNumber.number})}),
            // The schema's GenericResult carries only the outcome.
            selectionFromText("success"));
        const auto result = co_await std::move(pending);
        co_return result.success;
    } catch (...) {
        Log::printWrapped("Error updating default phone number: " +
                          errorText(std::current_exception()));
        co_return false;
    }
}

}  // namespace vennari
