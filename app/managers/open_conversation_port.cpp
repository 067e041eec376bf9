#include "app/managers/open_conversation_port.h"

namespace vennari {
namespace {

OpenConversationReader& installedReader() {
    static OpenConversationReader reader;
    return reader;
}

}  // namespace

void setOpenConversationReader(OpenConversationReader reader) {
    installedReader() = std::move(reader);
}

std::optional<std::string> openConversationId() {
    const auto& reader = installedReader();
    return reader ? reader() : std::nullopt;
}

}  // namespace vennari
