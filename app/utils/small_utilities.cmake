# Small shared utilities: enumerations, contact colours, device-list filters, link and folder
# opening.
vennari_library(vennari_utils_small APP
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/small_enums.cpp
  DEPS Qt6::Core)
