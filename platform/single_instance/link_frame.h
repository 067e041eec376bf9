// The frame in which a later start hands its link to the running instance over the local
// socket: a 4-byte big-endian length, then the link's bytes. Qt-free.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vennari::platform {

std::string encodeLinkFrame(std::string_view link);

struct LinkFrameRead {
    enum class Status { NeedMore, Complete, Invalid };
    Status status = Status::NeedMore;
    size_t consumed = 0;  // bytes of `bytes` the frame took (Complete only)
    std::string link;
};

// The first frame in `bytes`; Invalid when it announces more than `limit` bytes.
LinkFrameRead readLinkFrame(std::string_view bytes, size_t limit);

}  // namespace vennari::platform
