/*
 * Empties the parse results so that nothing from one text leaks into the next, and turns the
 * stored method text into its enum value on request. After clear, both parameter containers exist
 * and are empty, so they can be filled without a test.
 */
#include "app/sip/syntax/parsed_data.h"

namespace vennari::sip {

void ParsedData::clear() {
    host.reset();
    port.reset();
    host_type.reset();
    cseq.reset();
    method_text.reset();
    reason_phrase.reset();
    uri.reset();
    uri_headers.clear();
    if (uri_params)
        uri_params->clear();
    else
        uri_params.emplace();
    scheme.reset();
    user.reset();
    status_code.reset();
    stale.reset();
    algorithm.reset();
    // A container already here is emptied in place; otherwise the one set aside in spareParams is
    // moved in.
    if (params)
        params->clear();
    else
        params.emplace(std::move(spareParams));  // emptied when it was set aside
    header_values.clear();
    call_id.reset();
    display_name.reset();
    nonce.reset();
    from_tag.reset();
    opaque.reset();
    password.reset();
    qop.clear();
    protocol.reset();
    realm.reset();
    auth_params.clear();
    expires.reset();
    refresher.reset();
    branch.reset();
    tag.reset();
    to_tag.reset();
    state.reset();
    event.reset();
    text.reset();
    uuid.reset();
}

// Worked out from the text on each call, so it cannot disagree with method_text.
std::optional<SipMethod> ParsedData::method() const {
    if (!method_text)
        return std::nullopt;
    return SipMethodHelper::fromString(*method_text);
}

}  // namespace vennari::sip
