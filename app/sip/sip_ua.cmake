# SIP transport and user agent: sockets and transport, transactions and timers, request senders
# and digest authentication, the event bus, configuration, the user agent and its registrator,
# OPTIONS and MESSAGE handling, dialogs and call sessions. Qt event loop (QtNetwork,
# QtWebSockets); call sessions over the WebRTC layer (QCoro tasks).
find_package(Qt6 REQUIRED COMPONENTS Core Network WebSockets)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json REQUIRED)
set(_sip_ua_sources
  event_manager/event_manager.cpp
  timers/timers.cpp
  transports/tcp_socket_impl.cpp
  transports/tcp_socket.cpp
  transports/web_socket_impl.cpp
  transports/web_socket.cpp
  socket_transport.cpp
  transactions/transactions.cpp
  digest_authentication.cpp
  request_sender.cpp
  config.cpp
  ua.cpp
  registrator.cpp
  options.cpp
  message.cpp
  dialog/dialog.cpp
  dialog/dialog_request_sender.cpp
  rtc_session/rtc_session.cpp
  rtc_session/rtc_session_renegotiation.cpp
  rtc_session/rtc_session_media.cpp
  rtc_session/rtc_session_transfer.cpp
  rtc_session/dtmf.cpp
  rtc_session/info.cpp
  rtc_session/refer_notifier.cpp
  rtc_session/refer_subscriber.cpp)
list(TRANSFORM _sip_ua_sources PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
vennari_library(vennari_sip_ua APP
  SOURCES ${_sip_ua_sources}
  DEPS vennari_sip_syntax vennari_loggers vennari_state platform_clock platform_webrtc vennari_offer_mangling vennari_sdp
       Qt6::Core Qt6::Network Qt6::WebSockets QCoro6::Core nlohmann_json::nlohmann_json
  PRIVATE_DEPS OpenSSL::Crypto)
