#include "app/sip/call_layer/call_types.h"

namespace vennari::sip {

std::string toString(CallStateEnum value) {
    static const char* names[] = {"NONE",
                                  "CALL_INITIATION",
                                  "PROGRESS",
                                  "ACCEPTED",
                                  "CONFIRMED",
                                  "HOLD",
                                  "UNHOLD",
                                  "MUTED",
                                  "UNMUTED",
                                  "STREAM",
                                  "ENDED",
                                  "FAILED",
                                  "REFER",
                                  "CALL_SWAP",
                                  "CALL_CONFERENCED",
                                  "CALL_CONFERENCED_FAIL",
                                  "RECONNECTING"};
    return std::string("CallStateEnum.") + names[static_cast<int>(value)];
}

std::string toString(CallDirectionEnum value) {
    return value == CallDirectionEnum::INBOUND ? "CallDirectionEnum.INBOUND"
                                               : "CallDirectionEnum.OUTBOUND";
}

std::string toString(TransportStateEnum value) {
    static const char* names[] = {"NONE", "CONNECTING", "CONNECTED", "DISCONNECTED"};
    return std::string("TransportStateEnum.") + names[static_cast<int>(value)];
}

std::string toString(RegistrationStateEnum value) {
    static const char* names[] = {"NONE", "REGISTERED", "UNREGISTERED", "REGISTRATION_FAILED"};
    return std::string("RegistrationStateEnum.") + names[static_cast<int>(value)];
}

std::string transportTypeName(TransportType type) {
    return type == TransportType::TCP ? "TransportType.TCP" : "TransportType.WS";
}

std::string toString(const ErrorCause& cause) {
    return "Code: [" + std::to_string(cause.status_code) + "], Cause: " + cause.cause +
           ", Reason: " + cause.reason_phrase;
}

std::optional<CallManagerConfig> CallManagerConfig::fromMap(const nlohmann::ordered_json& map) {
    if (!map.is_object())
        return std::nullopt;
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = map.find(key);
        if (it == map.end() || !it->is_string())
            return std::nullopt;
        return it->get<std::string>();
    };
    CallManagerConfig config;
    auto endpoint = text("endpoint"), authUser = text("authUser"), password = text("password"),
         schema = text("transportSchema"), type = text("transportType"), version = text("version");
    if (!endpoint || !authUser || !password || !schema || !type || !version)
        return std::nullopt;
    if (*type == "TransportType.WS")
        config.transportType = TransportType::WS;
    else if (*type == "TransportType.TCP")
        config.transportType = TransportType::TCP;
    else
        return std::nullopt;
    config.endpoint = *endpoint;
    config.authUser = *authUser;
    config.password = *password;
    config.transportSchema = *schema;
    config.version = *version;
    config.host = text("host");
    config.port = text("port");
    return config;
}

std::string CallManagerConfig::toString() const {
    return "CallManagerConfig(endpoint: " + endpoint + ", authUser: " + authUser +
           ", transportSchema: " + transportSchema +
           ", transportType: " + transportTypeName(transportType) +
           ", host: " + host.value_or("null") + ", port: " + port.value_or("null") +
           ", version: " + version + ")";
}

}  // namespace vennari::sip
