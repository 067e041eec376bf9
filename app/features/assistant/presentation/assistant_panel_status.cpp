// What the panel shows of the call and the contact: the phase, the header's words, the banner,
// the context strip and the history strip's figures.
#include "app/features/assistant/presentation/assistant_panel_face.h"

#include "app/features/assistant/presentation/assistant_scope.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

// The recorded state is asked before the phase, so a call skipped for not being recorded stays
// unfolded in every phase, while a notRecorded kind with another reason goes on to the last line
// and folds once the call is over.
bool AssistantPanelFace::chromeFolded() const {
    if (!_holders)
        return false;
    const auto& post = _holders->postCall->state();
    if (post.kind == PostCallSummaryState::Kind::notRecorded &&
        post.reason == PostCallSkipReason::notRecorded)
        return false;
    // After the call the banner's "Generate Post Call Insights" stays in reach until the
    // insights have been asked for: the idle hint points the user at it.
    if (post.kind == PostCallSummaryState::Kind::loaded)
        return true;
    // Idle is the one kind that keeps the chrome open here: polling after the call folds it, the
    // same kind during a live call does not.
    return phase() == PhaseAfter && post.kind != PostCallSummaryState::Kind::idle;
}

// A contact id of blanks counts as none, so a panel opened for a bare number has no banner.
bool AssistantPanelFace::bannerVisible() const {
    if (!enabled() || ascii::trim(_contactId.toStdString()).empty())
        return false;
    // The plan form hides the banner only before a call; with the form open during a call the
    // banner stays.
    return !(phase() == PhaseBefore && panelMode() == PanelMode::callPlanForm);
}

// The ended call is settled first, so a plan still carried by the holder cannot keep the live
// banner up. Both kind and reason must say notRecorded: a call skipped for another reason shows as
// completed.
AssistantPanelFace::BannerMode AssistantPanelFace::bannerMode() const {
    if (!_holders)
        return BannerIdle;
    const auto& post = _holders->postCall->state();
    if (phase() == PhaseAfter) {
        const bool notRecorded = post.kind == PostCallSummaryState::Kind::notRecorded &&
                                 post.reason == PostCallSkipReason::notRecorded;
        return notRecorded ? BannerNotRecorded : BannerCompleted;
    }
    if (phase() == PhaseIn && _holders->callPlan->state().carriesPlan())
        return BannerLive;
    return BannerIdle;
}

// The post-call state is asked before the record id, so loaded, notRecorded and polling keep their
// stage even while cdrCallId is empty. The remaining kinds end as idle or unavailable depending on
// that id.
AssistantPanelFace::BannerStage AssistantPanelFace::bannerStage() const {
    if (!_holders || phase() != PhaseAfter)
        return StageIdle;
    switch (_holders->postCall->state().kind) {
        case PostCallSummaryState::Kind::loaded:
        case PostCallSummaryState::Kind::notRecorded:
            return StageReady;
        case PostCallSummaryState::Kind::polling:
            return StageAnalyzing;
        default:
            break;
    }
    // Generating needs the call's record id: without one the button would do nothing.
    if (_holders->tracker && _holders->tracker->state().cdrCallId.empty())
        return StageUnavailable;
    return StageIdle;
}

bool AssistantPanelFace::enabled() const {
    return _scope && _scope->enabled();
}

AssistantPanelFace::Exchange AssistantPanelFace::exchange() const {
    // The cast carries the number over unchanged, so Exchange and AiInsightsState::Kind must keep
    // the same values; a kind added to or moved in one has to be matched in the other.
    return _holders ? Exchange(_holders->prompts->state().kind) : ExchangeIdle;
}

bool AssistantPanelFace::busy() const {
    return _holders && _holders->prompts->state().kind == AiInsightsState::Kind::loading;
}

// A result other than PhaseBefore proves that the holders and their tracker exist. statusPill,
// conferenceName, completedMeta and callLength dereference them on that proof alone, so keep the
// null test here.
AssistantPanelFace::Phase AssistantPanelFace::phase() const {
    if (!_holders || !_holders->tracker)
        return PhaseBefore;
    const auto& call = _holders->tracker->state();
    // Live wins over ended when both flags are set.
    if (call.isLive)
        return PhaseIn;
    return call.callEnded ? PhaseAfter : PhaseBefore;
}

std::string AssistantPanelFace::shownName(bool formattedNumber) const {
    auto name = _scope ? _scope->contactName(_contactId.toStdString()) : std::string();
    if (!name.empty())
        return name;
    if (!formattedNumber)
        return _phoneNumber.isEmpty() ? std::string("Contact") : _phoneNumber.toStdString();
    // Trimmed before the test, so a number of blanks gives "Contact" instead of reaching the
    // formatter.
    const auto number = ascii::trim(_phoneNumber.toStdString());
    return number.empty() ? std::string("Contact") : PhoneNumberFormatter::prettyPrint(number);
}

QString AssistantPanelFace::title() const {
    return phase() == PhaseBefore ? QStringLiteral("Zaderarid Insights")
                                  : QStringLiteral("Zaderarid · Insights");
}

AssistantPanelFace::Pill AssistantPanelFace::statusPill() const {
    const auto now = phase();
    if (now == PhaseBefore)
        return PillNone;
    if (now == PhaseIn)
        return PillLive;
    const auto kind = _holders->postCall->state().kind;
    const bool ready = kind == PostCallSummaryState::Kind::loaded ||
                       kind == PostCallSummaryState::Kind::notRecorded;
    if (ready)
        return PillDone;
    // Nothing is analysed for a call whose record id never came.
    return bannerStage() == StageUnavailable ? PillNone : PillAnalyzing;
}

QString AssistantPanelFace::statusPillText() const {
    switch (statusPill()) {
        case PillLive:
            return QStringLiteral("LIVE");
        case PillAnalyzing:
            return QStringLiteral("ANALYZING");
        case PillDone:
            return QStringLiteral("DONE");
        case PillNone:
            break;
    }
    return {};
}

QString AssistantPanelFace::conferenceName() const {
    // The phase test must come first, since the tracker is dereferenced right after it. A live
    // call that was not merged gives an empty name.
    if (phase() != PhaseIn || !_holders->tracker->state().mergedAt)
        return {};
    auto name = _scope ? _scope->contactName(_contactId.toStdString()) : std::string();
    // The number is trimmed but not formatted here, unlike in the status line.
    if (name.empty())
        name = ascii::trim(_phoneNumber.toStdString());
    return QString::fromStdString(name.empty() ? std::string("the contact") : name);
}

bool AssistantPanelFace::notRecording() const {
    // Calling an empty std::function throws, so the hook is tested before it is called; the phase
    // in front means it is asked only during a live call.
    return phase() == PhaseIn && _scope && _scope->parts().callNotRecorded &&
           _scope->parts().callNotRecorded();
}

ContextStripTexts AssistantPanelFace::contextTexts() const {
    std::optional<Contact> contact;
    const auto id = _contactId.toStdString();
    // Trimming serves the emptiness test only; the lookup gets the id as it was stored.
    if (_scope && _scope->parts().contact && !ascii::trim(id).empty())
        contact = _scope->parts().contact(id);
    // The last argument stands for "before the call", so an ended call gets the same texts as one
    // not yet begun.
    return contextStripTexts(contact, _phoneNumber.toStdString(), phase() != PhaseIn);
}

QString AssistantPanelFace::statusLine() const {
    const auto now = phase();
    if (now == PhaseBefore)
        return {};
    // Both heads are plain ASCII, as fromLatin1 needs; the dot is joined as a QStringLiteral
    // because its UTF-8 bytes would be misread there.
    const char* head = now == PhaseIn ? "In call" : "Call completed";
    return QString::fromLatin1(head) + QStringLiteral(" · ") +
           QString::fromStdString(shownName(true));
}

QString AssistantPanelFace::hint() const {
    const auto now = phase();
    if (now == PhaseBefore)
        return QStringLiteral("Ask Zaderarid Anything about this contact");
    if (now == PhaseAfter)
        return QStringLiteral("Ask Zaderarid after the call…");
    return QStringLiteral("Ask Zaderarid during the call…");
}

bool AssistantPanelFace::historyLoading() const {
    // A number without a contact has no history to ask for: nothing is on its way.
    if (!_holders || ascii::trim(_holders->contactId).empty())
        return false;
    const auto& state = _holders->history->state();
    // Initial counts as loading because opening a panel starts the refresh. Loading with a history
    // already held is a refresh behind visible figures, so it does not count.
    return state.kind == HistoricalSignalsState::Kind::initial ||
           (state.kind == HistoricalSignalsState::Kind::loading && !state.history);
}

namespace {
// Absent, empty and blank values all become the dash; " 12 " becomes "12".
QString figure(const std::optional<std::string>& value) {
    const auto text = value ? ascii::trim(*value) : std::string();
    return text.empty() ? QStringLiteral("—") : QString::fromStdString(text);
}
}  // namespace

// The pointer leads into the history holder's state, not to a copy: use it at once and do not keep
// it past a state change.
const HistoricalSignals* AssistantPanelFace::historyShown() const {
    if (!_holders)
        return nullptr;
    const auto& history = _holders->history->state().history;
    return history ? &*history : nullptr;
}

QString AssistantPanelFace::totalCalls() const {
    const auto* shown = historyShown();
    return figure(shown ? shown->callTotal : std::nullopt);
}

QString AssistantPanelFace::sentiment() const {
    const auto* shown = historyShown();
    return figure(shown ? shown->sentimentLabel : std::nullopt);
}

// Matches parts of the lower-cased label, and the first hit wins: "Very Positive" is positive,
// "Cautious" is mixed. With no history the label is the dash, which falls through to neutral.
AssistantPanelFace::SentimentTone AssistantPanelFace::sentimentTone() const {
    const auto label = sentiment().toLower();
    if (label.contains(QLatin1String("pos")))
        return TonePositive;
    if (label.contains(QLatin1String("neg")))
        return ToneNegative;
    if (label.contains(QLatin1String("caut")) || label.contains(QLatin1String("mixed")))
        return ToneMixed;
    return ToneNeutral;
}

QString AssistantPanelFace::lastContact() const {
    const auto* shown = historyShown();
    return figure(shown ? shown->lastContact : std::nullopt);
}

QString AssistantPanelFace::completedMeta() const {
    if (phase() != PhaseAfter || !_scope || !_scope->parts().clock)
        return {};
    const auto now = _scope->parts().clock->now();
    const auto& call = _holders->tracker->state();
    const auto number = ascii::trim(_phoneNumber.toStdString());
    const auto formatted =
        number.empty() ? std::string() : PhoneNumberFormatter::prettyPrint(number);
    auto name = _scope->contactName(_contactId.toStdString());
    // Without a stored name the formatted number stands in for it, and the comparison below then
    // keeps the number from appearing twice.
    if (name.empty())
        name = formatted.empty() ? std::string("Contact") : formatted;
    std::string meta = name;
    if (!formatted.empty() && formatted != name)
        meta += " · " + formatted;
    // A missing end time is taken as the same clock reading, which makes the age zero.
    meta += " · Ended " + formatInsightsRelativeTime(call.endedAt.value_or(now), now);
    return QString::fromStdString(meta);
}

QString AssistantPanelFace::callLength() const {
    if (phase() != PhaseAfter)
        return {};
    const auto& seconds = _holders->tracker->state().durationSeconds;
    // Tests whether a duration is known, not its size, so 0 seconds still gives a text; 75 seconds
    // reads "01:15".
    return seconds ? QString::fromStdString(formatCallLength(*seconds)) : QString();
}

}  // namespace vennari
