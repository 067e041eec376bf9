vennari_test(app_utils_formatting_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/phone_number_formatter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/formatter_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/name_utils_test.cpp
  LIBS vennari_utils_formatting vennari_extensions)

vennari_test(app_utils_restrictions_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/restrictions/feature_restrictions_test.cpp
  LIBS vennari_utils_restrictions)
