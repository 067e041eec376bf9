# Transfer (REFER/NOTIFY), DTMF and INFO, and the audio side (devices, tracks, statistics,
# shared-microphone gating) of call sessions, in virtual time over fake WebRTC objects.
vennari_test(vennari_sip_session_media_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_media_test.cpp
  LIBS vennari_sip_ua platform_clock
  LABELS unit)
vennari_test(vennari_sip_session_transfer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_transfer_test.cpp
  LIBS vennari_sip_ua platform_clock
  LABELS unit)

# REFER with its sipfrag NOTIFYs and DTMF by INFO against scripted sipp callees.
vennari_test(vennari_sip_session_transfer_sipp_e2e_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_transfer_sipp_e2e_test.cpp
  LIBS vennari_sip_ua platform_clock
  LABELS e2e
  TIMEOUT 90)

if(VENNARI_QT AND NOT WIN32)
  # The audio side over the real WebRTC layer on a private PulseAudio server (the WebRTC layer's
  # sound world is reused).
  vennari_test(vennari_sip_session_audio_e2e_test QT NO_UNITY
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_audio_e2e_test.cpp ${PROJECT_SOURCE_DIR}/tests/platform/webrtc/webrtc_world.cpp
    LIBS vennari_sip_ua platform_webrtc platform_clock
    LABELS e2e
    TIMEOUT 90)

  # DTMF and transfers between three of our user agents at kamailio, with real peer connections.
  vennari_test(vennari_sip_session_transfer_kamailio_e2e_test QT NO_UNITY
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_transfer_kamailio_e2e_test.cpp ${PROJECT_SOURCE_DIR}/tests/platform/webrtc/webrtc_world.cpp
    LIBS vennari_sip_ua platform_clock_qt platform_webrtc
    LABELS e2e
    TIMEOUT 120)
endif()
