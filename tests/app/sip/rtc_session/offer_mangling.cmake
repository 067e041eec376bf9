vennari_test(offer_mangling_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/offer_mangling/offer_mangling_test.cpp
  LIBS vennari_offer_mangling
  LABELS unit)
