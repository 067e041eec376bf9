# Phone-number, date and name formatting (plain C++; Qt Core only for Unicode letter case).
vennari_library(vennari_utils_formatting APP
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/phone_number_tables.cpp
    ${CMAKE_CURRENT_LIST_DIR}/phone_number_formatter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/locale.cpp
    ${CMAKE_CURRENT_LIST_DIR}/date_time_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/formatter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/name_parser.cpp
    ${CMAKE_CURRENT_LIST_DIR}/initial_util.cpp
  PRIVATE_DEPS Qt6::Core)

# Role, settings and plan restrictions of features, and the plan's texts.
vennari_library(vennari_utils_restrictions APP
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/restrictions/feature_restrictions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/restrictions/plan_feature_formatter.cpp
  DEPS vennari_entities)
