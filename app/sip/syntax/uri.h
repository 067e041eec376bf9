// A SIP or SIPS URI value (or a telephone URI, read from From and To, or an opaque absolute URI
// of another scheme, read from From, To and Contact): scheme, user, host, port, URI parameters
// and URI headers. Built by the grammar from received text and by the user agent
// from its configuration; written back with toString. A plain value: copies share nothing. Used on
// the SIP stack's loop only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sip/syntax/ordered_map.h"
#include "app/sip/syntax/short_text.h"

namespace vennari::sip {

// A value that is rarely there (an opaque URI's text after its scheme, a URI's headers): a
// pointer when absent, copied and compared by value.
template <typename T>
class Rare {
public:
    Rare() = default;
    explicit Rare(T value) : _value(std::make_unique<T>(std::move(value))) {}
    Rare(const Rare& other) : _value(other._value ? std::make_unique<T>(*other._value) : nullptr) {}
    Rare(Rare&&) noexcept = default;
    Rare& operator=(const Rare& other) {
        if (this != &other)
            _value = other._value ? std::make_unique<T>(*other._value) : nullptr;
        return *this;
    }
    Rare& operator=(Rare&&) noexcept = default;
    ~Rare() = default;

    explicit operator bool() const { return _value != nullptr; }
    const T& operator*() const { return *_value; }
    const T* operator->() const { return _value.get(); }
    // The value, made empty first when absent.
    T& ensure() {
        if (!_value)
            _value = std::make_unique<T>();
        return *_value;
    }
    void reset() { _value.reset(); }
    bool operator==(const Rare& other) const {
        return _value ? other._value && *_value == *other._value : !other._value;
    }

private:
    std::unique_ptr<T> _value;
};

using RareText = Rare<std::string>;

class URI {
public:
    using Params = OrderedMap<std::optional<std::string>, false, ShortKey>;
    using Headers = OrderedMap<std::vector<std::string>>;

    // Throws SipAssertionError when host is missing. A missing scheme means "sip"; the host is
    // stored lower-cased; parameters and headers go through setParam and setHeader in order.
    URI(std::optional<std::string> scheme, std::optional<std::string> user,
        std::optional<std::string> host, std::optional<int> port = std::nullopt,
        const Params* parameters = nullptr, const Headers* headers = nullptr);

    // For the grammar, which has the parts already in hand: takes the scheme and user over as
    // they are, and copies the host (lower-cased here, as by the constructor above), which
    // usually fits the URI's own storage.
    struct FromParts {
        explicit FromParts() = default;
    };
    URI(FromParts, std::optional<std::string>&& scheme, std::optional<std::string>&& user,
        std::string_view host, std::optional<int> port);

    // An absolute URI of another scheme (http, mailto, isbn...): the scheme, lower-cased, and the
    // text after its ":" as written. It has no user, host, port, parameters or headers.
    struct Opaque {
        explicit Opaque() = default;
    };
    URI(Opaque, std::string scheme, std::string rest);

    // Reads a SIP URI text, all of it, by RFC 3261's grammar (received headers are read more
    // leniently); none when it does not parse, whatever the reason. Never throws.
    static std::optional<URI> parse(std::string_view text);

    const std::string& scheme() const;
    // A telephone URI: the user is the number (a global one begins with "+"), the host is empty.
    bool isTel() const { return _schemeKind == SchemeKind::Tel; }
    bool isOpaque() const { return static_cast<bool>(_opaque); }
    const std::optional<std::string>& user() const { return _user; }
    void setUser(std::optional<std::string> user) { _user = std::move(user); }
    std::string_view host() const { return _host.view(); }
    void setHost(std::string_view host);
    std::optional<int> port() const {
        return _hasPort ? std::optional<int>(_portNumber) : std::nullopt;
    }
    void setPort(std::optional<int> port) {
        _hasPort = port.has_value();
        _portNumber = port.value_or(0);
    }

    // Parameter names are lower-cased; values keep their case; none is a parameter without value.
    void setParam(std::optional<std::string_view> key, std::optional<std::string_view> value);
    // As setParam, taking ownership of the texts.
    void setParamMoved(std::string key, std::optional<std::string> value);
    // Takes parameters whose names are already lower-cased (as the grammar stores them).
    void adoptParams(Params&& params) {
        if (_params.empty())
            _params = std::move(params);
        else
            for (auto& [k, v] : params)
                _params.set(std::move(k), std::move(v));
    }
    std::optional<std::string> getParam(std::string_view key) const;
    bool hasParam(std::string_view key) const;
    void deleteParam(std::string_view key);
    const Params& params() const { return _params; }
    void clearParams() { _params.clear(); }

    // Header names are stored as headerize writes them.
    void setHeader(std::string_view name, std::vector<std::string> values);
    void setHeader(std::string_view name, std::string_view value) {
        setHeader(name, std::vector<std::string>{std::string(value)});
    }
    const std::vector<std::string>* getHeader(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    const Headers& headers() const;
    // Room for n headers in all, for a caller that knows how many it sets (setHeader reserves
    // four).
    void reserveHeaders(std::size_t n) { _headers.ensure().reserve(n); }
    void clearHeaders() { _headers.reset(); }

    URI clone() const;
    // scheme ":" [escaped user "@"] host; no port, parameters or headers unless showPort.
    std::string toAor(bool showPort = false) const;
    std::string toString() const;

    bool operator==(const URI&) const = default;

private:
    // sip, sips and tel (as written, in lower case) by their number, any other as a text.
    enum class SchemeKind : std::uint8_t { Sip, Sips, Tel, Other };
    // Told apart by length first: most URIs are sip, the rest mostly sips or tel.
    void setScheme(std::string_view scheme) {
        if (scheme.size() == 3 && scheme[0] == 's' && scheme[1] == 'i' && scheme[2] == 'p')
            _schemeKind = SchemeKind::Sip;
        else if (scheme.size() == 4 && scheme == "sips")
            _schemeKind = SchemeKind::Sips;
        else if (scheme.size() == 3 && scheme == "tel")
            _schemeKind = SchemeKind::Tel;
        else
            return setOtherScheme(scheme);
        _otherScheme.reset();
    }
    void setOtherScheme(std::string_view scheme);
    static const std::string kSchemeTexts[3];  // of the kinds before Other

    std::optional<std::string> _user;
    Params _params;
    ShortText _host;
    // Each of these 8 bytes in every URI, for a value few URIs have.
    Rare<Headers> _headers;
    RareText _opaque;
    RareText _otherScheme;         // with SchemeKind::Other
    std::int32_t _portNumber = 0;  // 0 without a port
    bool _hasPort = false;
    SchemeKind _schemeKind = SchemeKind::Sip;
};

}  // namespace vennari::sip
