// The W3C connection, gathering, signalling and direction enums. Qt-free.
#pragma once

namespace vennari::webrtc {

enum class IceConnectionState { New, Checking, Connected, Completed, Disconnected, Failed, Closed };
enum class IceGatheringState { New, Gathering, Complete };
enum class SignalingState { Stable, HaveLocalOffer, HaveRemoteOffer, Closed };
enum class TransceiverDirection { SendRecv, SendOnly, RecvOnly, Inactive };

}  // namespace vennari::webrtc
