# SIP transport and user agent: sockets and transport, transactions and timers, request senders
# and digest authentication, the event bus, configuration, the user agent and its registrator,
# OPTIONS and MESSAGE handling. Qt event loop (QtNetwork, QtWebSockets).
find_package(Qt6 REQUIRED COMPONENTS Core Network WebSockets)
find_package(OpenSSL REQUIRED)
set(_sip_ua_sources
  event_manager/event_manager.cpp
  timers.cpp
  transports/tcp_socket_impl.cpp
  transports/tcp_socket.cpp
  transports/web_socket_impl.cpp
  transports/web_socket.cpp
  socket_transport.cpp)
foreach(_f IN ITEMS transactions/transactions.cpp digest_authentication.cpp request_sender.cpp config.cpp ua.cpp
               registrator.cpp options.cpp message.cpp)
  if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${_f}")
    list(APPEND _sip_ua_sources ${_f})
  endif()
endforeach()
list(TRANSFORM _sip_ua_sources PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
vennari_library(vennari_sip_ua APP
  SOURCES ${_sip_ua_sources}
  DEPS vennari_sip_syntax vennari_loggers vennari_state platform_clock Qt6::Core Qt6::Network Qt6::WebSockets
  PRIVATE_DEPS OpenSSL::Crypto)
# Each source keeps its own file-local helpers (same short names in several files).
set_target_properties(vennari_sip_ua PROPERTIES UNITY_BUILD OFF)
