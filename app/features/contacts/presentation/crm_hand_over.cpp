/*
 * Passes a CRM record to the browser extension and falls back to opening its link when no sent
 * report arrives in time. open() files an entry under a fresh id, then listens, starts the timer
 * and sends; when the timer fires, settle() removes the entry and decides. The destructor cancels
 * the timers still running, because their callbacks hold this object.
 */
#include "app/features/contacts/presentation/crm_hand_over.h"

#include <cstdio>

#include "app/utils/contact_color.h"

namespace vennari {

CrmHandOver::CrmHandOver(Clock& clock, CrmBridge bridge,
                         std::function<void(const std::string&)> openLink)
    : _clock(clock), _bridge(std::move(bridge)), _openLink(std::move(openLink)) {}

CrmHandOver::~CrmHandOver() {
    for (auto& [id, pending] : _pending)
        _clock.cancelTimer(pending->timer);
}

std::string CrmHandOver::entityColorHex(const std::string& link, const std::string& entity) {
    char text[16];
    std::snprintf(text, sizeof text, "%06x",
                  static_cast<unsigned>(ContactColor::getContactColor(link, entity)));
    return text;
}

void CrmHandOver::open(const CrmRecord& record) {
    if (record.link.empty())
        return;
    if (!_bridge.send || !_bridge.listenSent) {
        if (_openLink)
            _openLink(record.link);
        return;
    }
    const uint64_t id = ++_next;
    auto pending = std::make_unique<Pending>();
    auto* raw = pending.get();
    _pending.emplace(id, std::move(pending));
    // The listener and the timer are set up before the send, so a report made during send() itself
    // still counts. The raw pointer stays good because the map owns the entry through a
    // unique_ptr.
    raw->listening = _bridge.listenSent([raw] { raw->sent = true; });
    raw->timer =
        _clock.startTimer(kReplyWait, [this, id, link = record.link] { settle(id, link); });
    _bridge.send(BrowserExtensionContentStateEvent::openBullhornContactInCrm(
        record.link, entityColorHex(record.link, record.entity), record.entity, record.firstName,
        record.lastName));
}

void CrmHandOver::settle(uint64_t id, std::string link) {
    auto found = _pending.find(id);
    if (found == _pending.end())
        return;
    // Read before the erase, which frees the entry.
    const bool sent = found->second->sent;
    _pending.erase(found);
    if (!sent && _openLink)
        _openLink(link);
}

}  // namespace vennari
