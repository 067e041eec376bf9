# Transfer (REFER/NOTIFY), DTMF and INFO, and the audio side (devices, tracks, statistics,
# shared-microphone gating) of call sessions, in virtual time over fake WebRTC objects.
if(EXISTS "${PROJECT_SOURCE_DIR}/app/sip/rtc_session.cpp")
  vennari_test(vennari_sip_session_media_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_media_test.cpp
    LIBS vennari_sip_ua platform_clock
    LABELS unit)
  if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/session_transfer_test.cpp")
    vennari_test(vennari_sip_session_transfer_test
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_transfer_test.cpp
      LIBS vennari_sip_ua platform_clock
      LABELS unit)
  endif()
endif()

# The audio side over the real WebRTC layer on a private PulseAudio server (the WebRTC layer's
# sound world is reused).
if(EXISTS "${PROJECT_SOURCE_DIR}/app/sip/rtc_session.cpp" AND VENNARI_QT AND NOT WIN32)
  vennari_test(vennari_sip_session_audio_e2e_test QT NO_UNITY
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_audio_e2e_test.cpp ${PROJECT_SOURCE_DIR}/tests/platform/webrtc/webrtc_world.cpp
    LIBS vennari_sip_ua platform_webrtc platform_clock
    LABELS e2e
    TIMEOUT 90)
endif()

# REFER with its sipfrag NOTIFYs and DTMF by INFO against scripted sipp callees.
if(EXISTS "${PROJECT_SOURCE_DIR}/app/sip/rtc_session.cpp")
  vennari_test(vennari_sip_session_transfer_sipp_e2e_test QT
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_transfer_sipp_e2e_test.cpp
    LIBS vennari_sip_ua platform_clock
    LABELS e2e
    TIMEOUT 90)
endif()

# DTMF and transfers between three of our user agents at kamailio, with real peer connections.
if(EXISTS "${PROJECT_SOURCE_DIR}/app/sip/rtc_session.cpp" AND VENNARI_QT AND NOT WIN32)
  vennari_test(vennari_sip_session_transfer_kamailio_e2e_test QT NO_UNITY
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/session_transfer_kamailio_e2e_test.cpp ${PROJECT_SOURCE_DIR}/tests/platform/webrtc/webrtc_world.cpp
    LIBS vennari_sip_ua platform_clock_qt platform_webrtc
    LABELS e2e
    TIMEOUT 120)
endif()
