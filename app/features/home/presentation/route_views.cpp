#include "app/features/home/presentation/route_views.h"

#include "app/core/navigation/route_table.h"

namespace vennari {
namespace {

struct RouteView {
    const char* builder;
    const char* source;
};

// A feature's module adds its pages here (and registers its types at start-up), one route a line
// so that a reading by line sees each whole.
// clang-format off
constexpr RouteView kRouteViews[] = {
    {"CallsPage", "qrc:/qt/qml/Vennari/History/CallsPage.qml"},
    {"CampaignRoute", "qrc:/qt/qml/Vennari/History/CampaignsPage.qml"},
    {"CampaignDetailRoot", "qrc:/qt/qml/Vennari/History/CampaignDetailRoot.qml"},
    {"VuruZevRoot", "qrc:/qt/qml/Vennari/Dial/VuruZevRoot.qml"},
    {"ContactsPage", "qrc:/qt/qml/Vennari/Contacts/ContactsPage.qml"},
    {"ContactDetailsScreen", "qrc:/qt/qml/Vennari/Contacts/ContactDetailsScreen.qml"},
    {"TeammateDetailsScreen", "qrc:/qt/qml/Vennari/Contacts/TeammateDetailsScreen.qml"},
    {"CallDetailsRoot", "qrc:/qt/qml/Vennari/CallDetails/CallDetailsRoot.qml"},
    {"ContactFilterPanel", "qrc:/qt/qml/Vennari/Contacts/ContactFilterPanel.qml"},
    {"TeamFilterPanel", "qrc:/qt/qml/Vennari/Contacts/TeamFilterPanel.qml"},
    {"DefaultContactPanel", "qrc:/qt/qml/Vennari/Contacts/DefaultContactPanel.qml"},
    {"ShareContactsPanel", "qrc:/qt/qml/Vennari/Contacts/ShareContactsPanel.qml"},
    {"AddEditContactScreen", "qrc:/qt/qml/Vennari/Contacts/AddEditContactScreen.qml"},
    {"AddToExistingContactSheet", "qrc:/qt/qml/Vennari/Contacts/AddToExistingContactSheet.qml"},
    {"SaveContactChoice", "qrc:/qt/qml/Vennari/Contacts/SaveContactChoice.qml"},
    {"ReviewContactScreen", "qrc:/qt/qml/Vennari/Contacts/ReviewContactScreen.qml"},
    {"MergeContactScreen", "qrc:/qt/qml/Vennari/Contacts/MergeContactScreen.qml"},
    {"ImportContactTypeSheet", "qrc:/qt/qml/Vennari/Contacts/ImportContactTypeSheet.qml"},
    {"ImportFailedContactsScreen", "qrc:/qt/qml/Vennari/Contacts/ImportFailedContactsScreen.qml"},
    {"ImportContactsPage", "qrc:/qt/qml/Vennari/Contacts/ImportContactsPage.qml"},
    {"ThreadsPage", "qrc:/qt/qml/Vennari/Messages/ThreadsPage.qml"},
    {"SettingsScreen", "qrc:/qt/qml/Vennari/Settings/SettingsScreen.qml"},
    {"SupportScreen", "qrc:/qt/qml/Vennari/Settings/SupportScreen.qml"},
    {"ProfileScreen", "qrc:/qt/qml/Vennari/Settings/ProfileScreen.qml"},
    {"CallSettingsScreen", "qrc:/qt/qml/Vennari/Settings/CallSettingsScreen.qml"},
    {"CallSummaryPage", "qrc:/qt/qml/Vennari/Settings/CallSummaryPage.qml"},
    {"CRMSettingsScreen", "qrc:/qt/qml/Vennari/Settings/CRMSettingsScreen.qml"},
    {"EmergencyAddressesScreen", "qrc:/qt/qml/Vennari/AccountSettings/EmergencyAddressesScreen.qml"},
    {"SearchEmergencyAddress", "qrc:/qt/qml/Vennari/AccountSettings/SearchEmergencyAddress.qml"},
    {"AddEditEmergencyAddress", "qrc:/qt/qml/Vennari/AccountSettings/AddEditEmergencyAddress.qml"},
    {"VoicemailScreen", "qrc:/qt/qml/Vennari/Voicemail/VoicemailScreen.qml"},
    {"AddEditVoicemailDropDetails", "qrc:/qt/qml/Vennari/Voicemail/AddEditVoicemailDropDetails.qml"},
    {"VoicemailDropDetails", "qrc:/qt/qml/Vennari/Voicemail/VoicemailDropDetails.qml"},
    {"AudioSettings", "qrc:/qt/qml/Vennari/AudioSettings/AudioSettingsPage.qml"},
    {"LoggingSettingsPage", "qrc:/qt/qml/Vennari/Logging/LoggingSettingsPage.qml"},
    // The home screen's side menu, by its view's name.
    {"VennariDrawer", "qrc:/qt/qml/Vennari/Settings/VennariDrawer.qml"},
    {"MessagesPage", "qrc:/qt/qml/Vennari/Messages/MessagesPage.qml"},
    {"SmsTranscriptionPanel", "qrc:/qt/qml/Vennari/Messages/SmsTranscriptionPanel.qml"},
    // The home screen's slide-up panel, by its view's name.
    {"AddOrTransferPanel", "qrc:/qt/qml/Vennari/Dial/AddOrTransferPanel.qml"},
    {"ParticipantsPanel", "qrc:/qt/qml/Vennari/Dial/ParticipantsPanel.qml"},
    {"AudioSettingsPanel", "qrc:/qt/qml/Vennari/AudioSettings/AudioSettingsPanel.qml"},
    {"NotesPanel", "qrc:/qt/qml/Vennari/Notes/NotesPanel.qml"},
    {"CallRatingPanel", "qrc:/qt/qml/Vennari/Notes/CallRatingPanel.qml"},
    {"NetworkAssessmentOverlay", "qrc:/qt/qml/Vennari/Notes/NetworkAssessmentOverlay.qml"},
    // The desk-phone call's card, over every page.
    {"DeskPhoneCallOverlay", "qrc:/qt/qml/Vennari/History/DeskPhoneCallOverlay.qml"},
    // The banner of an audio device a call lost, over every page.
    {"AudioDeviceLostBanner", "qrc:/qt/qml/Vennari/AudioSettings/AudioDeviceLostBanner.qml"},
    // The assistant's side panel beside (or over) the column.
    {"InsightsPanel", "qrc:/qt/qml/Vennari/Assistant/InsightsPanel.qml"},
    // The call details page's slide-up panels.
    {"CallSummaryPanel", "qrc:/qt/qml/Vennari/CallDetails/CallSummaryPanel.qml"},
    {"AutoNotePanel", "qrc:/qt/qml/Vennari/CallDetails/AutoNotePanel.qml"},
    {"TranscriptionPanel", "qrc:/qt/qml/Vennari/CallDetails/TranscriptionPanel.qml"},
    {"EarlierCallsPanel", "qrc:/qt/qml/Vennari/CallDetails/EarlierCallsPanel.qml"},
    // A live call's AI ASSIST control: the historical summary of its party.
    {"AiAssistPanel", "qrc:/qt/qml/Vennari/CallDetails/HistoricalSummaryPanel.qml"},
};
// clang-format on

}  // namespace

QString RouteViewsFace::source(const QString& builder) {
    for (const auto& view : kRouteViews)
        if (builder == QLatin1String(view.builder))
            return QString::fromLatin1(view.source);
    return {};
}

QStringList RouteViewsFace::tabPageSources() {
    QStringList out;
    for (std::string_view root : kShellTabRoots) {
        const Route* route = findRoute(root);
        const QString view =
            route ? source(QString::fromLatin1(route->view.data(), qsizetype(route->view.size())))
                  : QString();
        if (!view.isEmpty())
            out.push_back(view);
    }
    return out;
}

}  // namespace vennari
