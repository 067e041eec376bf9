# Small shared utilities: enumerations, contact colours, device-list filters, link and folder
# opening.
find_package(Qt6 REQUIRED COMPONENTS Core)
vennari_library(vennari_utils_small APP
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/small_enums.cpp
    ${CMAKE_CURRENT_LIST_DIR}/contact_color.cpp
    ${CMAKE_CURRENT_LIST_DIR}/device_filters_utils.cpp
    ${CMAKE_CURRENT_LIST_DIR}/url_launcher.cpp
  DEPS platform_url_launcher Qt6::Core QCoro6::Core)
