# Foundation services: log upload, memory monitor, analytics (with its transport in
# app/segment_events).
set(VENNARI_ANALYTICS_HOST "https://api.segment.io/" CACHE STRING "Endpoint of the analytics HTTP Tracking API")
set(VENNARI_ANALYTICS_WRITE_KEY "" CACHE STRING "Analytics write key of this build")
find_package(Qt6 REQUIRED COMPONENTS Gui Network)
find_package(nlohmann_json REQUIRED)
vennari_library(vennari_services_foundation APP
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/memory_monitor_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/analytics_services.cpp
    ${CMAKE_CURRENT_LIST_DIR}/upload_logs_service.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../segment_events/segment_windows.cpp
  DEPS vennari_loggers vennari_utils_small platform_process_stats platform_device_info platform_network_interfaces
       platform_clock_qt vennari_state nlohmann_json::nlohmann_json Qt6::Core Qt6::Gui Qt6::Network QCoro6::Core
       QCoro6::Network)
target_compile_definitions(vennari_services_foundation PRIVATE
  "VENNARI_ANALYTICS_HOST=\"${VENNARI_ANALYTICS_HOST}\""
  "VENNARI_ANALYTICS_WRITE_KEY=\"${VENNARI_ANALYTICS_WRITE_KEY}\"")
