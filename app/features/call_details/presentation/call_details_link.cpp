// The call-details page's links: the panel a link's map asks for, opened once its call shows.
#include <string>

#include "app/features/call_details/bloc/call_details_bloc.h"
#include "app/features/call_details/presentation/call_details_faces.h"
#include "app/features/call_details/presentation/call_details_faces_support.h"
#include "app/features/call_details/presentation/call_details_scope.h"

namespace vennari::call_details {

using faces_support::q;

// A link's map also names the panel to open once its call shows: the transcription, the summary
// or the AI AutoNote. A link to the call a link already shows reloads nothing and opens its
// panel at once; that one prefers the AI AutoNote to the summary.
void CallDetailsFace::load(const Json& arguments) {
    const bool again = _bloc->showsLinkedCall(arguments);
    _arguments = q(arguments.dump());
    _linkPanel.cancel();
    _linkPanelOpened = false;
    const auto& hooks = _scope->hooks();
    const auto asked = [&](const char* key) {
        return arguments.is_object() && arguments.contains(key) && arguments.at(key).is_boolean() &&
               arguments.at(key).get<bool>();
    };
    // The AI AutoNote's panel reads the note itself.
    const bool linkNote = hooks.autoNotes && asked("aiAutonote");
    if (hooks.openPanel && (asked("loadTranscription") || asked("loadSummary") || linkNote)) {
        const auto panel = asked("loadTranscription") ? CallDetailsPanel::transcription
                           : again && linkNote        ? CallDetailsPanel::autoNote
                           : asked("loadSummary")     ? CallDetailsPanel::summary
                                                      : CallDetailsPanel::autoNote;
        if (panel == CallDetailsPanel::autoNote)
            _scope->setAutoNotePanelMode("fromDeeplink");
        _linkPanel =
            _bloc->listen([this, panel](const CallDetailsState& s) { openLinkPanel(panel, s); });
        if (again)
            openLinkPanel(panel, _bloc->state());
    }
    _bloc->add(LoadCallDetailsEvent{arguments});
}

void CallDetailsFace::openLinkPanel(CallDetailsPanel panel, const CallDetailsState& s) {
    if (_linkPanelOpened || s.status != CallDetailsStatus::loaded || !s.call || !_scope)
        return;
    _linkPanelOpened = true;
    // A plan without the call summary: the notice, no panel, and a retry of the page asks for
    // none either.
    if (panel == CallDetailsPanel::summary && s.rights.summaryPlanRestricted) {
        Json kept = Json::parse(_arguments.toStdString(), nullptr, false);
        if (kept.is_object()) {
            kept["loadSummary"] = false;
            _arguments = q(kept.dump());
        }
        if (_scope->hooks().toast)
            _scope->hooks().toast(kSummaryPlanNotice);
        return;
    }
    _scope->hooks().openPanel(panel, *s.call);
}

}  // namespace vennari::call_details
