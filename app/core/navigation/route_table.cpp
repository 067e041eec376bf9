#include "app/core/navigation/route_table.h"

namespace vennari {

const std::vector<Route>& routeTable() {
    using N = RouteNavigator;
    using T = RouteTransition;
    static const std::vector<Route> table = {
        {"/splash", N::Root, "VennariApp", -1, T::Platform},
        {"/login", N::Root, "LoginScreen", -1, T::Fade},
        {"/logout", N::Root, "LogoutScreen", -1, T::Fade},
        {"/contacts", N::Shell, "ContactsPage", 0, T::Slide},
        {"/contacts/contacts-details", N::Shell, "ContactDetailsScreen", 0, T::Slide},
        {"/contacts/teammate-details", N::Shell, "TeammateDetailsScreen", 0, T::Slide},
        {"/calls", N::Shell, "CallsPage", 1, T::Slide},
        {"/calls/call-details", N::Shell, "CallDetailsRoot", 1, T::Slide},
        {"/vuruzev", N::Shell, "VuruZevRoot", 2, T::Slide},
        {"/messages", N::Shell, "ThreadsPage", 3, T::Slide},
        {"/messages/message-details", N::Shell, "MessagesPage", 3, T::Slide},
        {"/campaigns", N::Shell, "CampaignRoute", 4, T::Slide},
        {"/campaigns/campaign-details", N::Shell, "CampaignDetailRoot", 4, T::Slide},
        {"/profile", N::Root, "ProfileScreen", -1, T::Slide},
        {"/settings", N::Root, "SettingsScreen", -1, T::Slide},
        {"/settings/call-summary", N::Root, "CallSummaryPage", -1, T::Slide},
        {"/settings/call-settings", N::Root, "CallSettingsScreen", -1, T::Slide},
        {"/settings/audio-settings", N::Root, "AudioSettings", -1, T::Slide},
        {"/settings/emergency-information", N::Root, "EmergencyAddressesScreen", -1, T::Slide},
        {"/settings/emergency-information/search-address", N::Root, "SearchEmergencyAddress", -1,
         T::Slide},
        {"/settings/emergency-information/add-edit-emergency-address", N::Root,
         "AddEditEmergencyAddress", -1, T::Slide},
        {"/settings/developer-options", N::Root, "LoggingSettingsPage", -1, T::Slide},
        {"/crm-settings", N::Root, "CRMSettingsScreen", -1, T::Slide},
        {"/voicemail", N::Root, "VoicemailScreen", -1, T::Slide},
        {"/voicemail/add-edit-voicemail-drop", N::Root, "AddEditVoicemailDropDetails", -1,
         T::Slide},
        {"/voicemail/view-voicemail-drop", N::Root, "VoicemailDropDetails", -1, T::Slide},
        {"/help-and-support", N::Root, "SupportScreen", -1, T::Slide},
        {"/add-edit-contact", N::Root, "AddEditContactScreen", -1, T::Slide},
        {"/add-to-existing-contact", N::Root, "AddToExistingContactSheet", -1, T::Fade},
        {"/save-contact", N::Root, "SaveContactChoice", -1, T::Fade},
        {"/review-contact", N::Root, "ReviewContactScreen", -1, T::Slide},
        {"/merge-contact", N::Root, "MergeContactScreen", -1, T::Slide},
        {"/import-contacts", N::Root, "ImportContactTypeSheet", -1, T::Fade},
        {"/import-failed-contacts", N::Root, "ImportFailedContactsScreen", -1, T::Slide},
    };
    return table;
}

const Route* findRoute(std::string_view path) {
    for (const auto& route : routeTable())
        if (route.path == path)
            return &route;
    return nullptr;
}

std::optional<std::string_view> shellTabRootForPath(std::string_view path) {
    for (auto root : kShellTabRoots) {
        if (path == root)
            return root;
        if (path.size() > root.size() && path.substr(0, root.size()) == root &&
            path[root.size()] == '/')
            return root;
    }
    return std::nullopt;
}

bool isShellRoutePath(std::string_view path) {
    return shellTabRootForPath(path).has_value();
}

bool isNestedShellPath(std::string_view path) {
    auto root = shellTabRootForPath(path);
    return root && path != *root;
}

int shellTabIndex(std::string_view root) {
    for (size_t i = 0; i < kShellTabRoots.size(); ++i)
        if (kShellTabRoots[i] == root)
            return static_cast<int>(i);
    return -1;
}

}  // namespace vennari
