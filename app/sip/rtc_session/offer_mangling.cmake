# Offer mangling and BUNDLE repair of the call session (plain C++, over the SDP library).
vennari_library(vennari_offer_mangling APP
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/offer_mangling/offer_mangling.cpp
  DEPS vennari_sdp)
