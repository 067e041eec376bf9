vennari_test(app_utils_small_test QT
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/small_utilities_test.cpp
  LIBS vennari_utils_small)
