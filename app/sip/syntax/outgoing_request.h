// A request the stack sends: built by the user agent layer from URI and name-address values,
// given its Via by a client transaction, and written exactly by toString. Owned by its sender;
// on the SIP loop only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sip/syntax/name_addr_header.h"
#include "app/sip/syntax/ordered_map.h"
#include "app/sip/syntax/sip_method.h"
#include "app/sip/syntax/ua_hooks.h"
#include "app/sip/syntax/uri.h"

namespace vennari::sip {

// The optional inputs of a request; each falls back to a default when absent.
struct OutgoingRequestParams {
    std::optional<std::vector<std::string>> route_set;
    std::optional<URI> to_uri;
    std::optional<std::string> to_tag;
    std::optional<std::string> to_display_name;
    std::optional<URI> from_uri;
    std::optional<std::string> from_tag;
    std::optional<std::string> from_display_name;  // accepted and not written, as callers expect
    std::optional<std::string> call_id;
    std::optional<std::int64_t> cseq;
};

class OutgoingRequest {
public:
    // Throws SipTypeError("OutgoingRequest: ctor parameters invalid!") when ruri is missing.
    OutgoingRequest(SipMethod method, std::optional<URI> ruri, const UserAgentContext* ua,
                    const OutgoingRequestParams& params = {},
                    const std::vector<std::string>* extraHeaders = nullptr,
                    std::optional<std::string> body = std::nullopt);
    virtual ~OutgoingRequest() = default;

    void setHeader(std::string_view name, std::vector<std::string> values);
    void setHeader(std::string_view name, std::string_view value) {
        setHeader(name, std::vector<std::string>{std::string(value)});
    }
    // The map's first value, else the first matching extra line's value (trimmed); none.
    std::optional<std::string> getHeader(std::string_view name) const;
    std::vector<std::string> getHeaders(std::string_view name) const;
    bool hasHeader(std::string_view name) const;

    OutgoingRequest clone() const;
    std::string toString() const;

    const UserAgentContext* ua;
    OrderedMap<std::vector<std::string>> headers;
    SipMethod method;
    URI ruri;
    std::optional<std::string> body;
    std::vector<std::string> extraHeaders;
    NameAddrHeader to;
    NameAddrHeader from;
    std::string call_id;
    std::int64_t cseq = 0;

protected:
    // Everything but the method, the request URI and the user agent, which a copy is made with.
    void copyInto(OutgoingRequest& copy) const;
    std::vector<std::string_view> optionTags() const;
};

// The first INVITE of a call, the one that can be cancelled.
class InitialOutgoingInviteRequest : public OutgoingRequest {
public:
    InitialOutgoingInviteRequest(std::optional<URI> ruri, const UserAgentContext* ua,
                                 const OutgoingRequestParams& params = {},
                                 const std::vector<std::string>* extraHeaders = nullptr);
    // Asks the INVITE client transaction to cancel (it sends CANCEL only while proceeding).
    void cancel(std::string_view reason = {});
    InitialOutgoingInviteRequest clone() const;

    CancellableTransaction* transaction = nullptr;  // set by the INVITE client transaction
};

}  // namespace vennari::sip
