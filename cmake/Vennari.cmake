# Project-wide build conventions: compiler options, library, test, benchmark and fuzz helpers.
include_guard(GLOBAL)

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# Each deliverable exports only its C entry points; its C++ stays its own, so two libraries
# carrying the same helper code never bind to each other's copy.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

# Output layout of a runnable tree: bin/vennari, bin/lib*.so, bin/data/libapp.so.
set(VENNARI_BIN_DIR "${PROJECT_BINARY_DIR}/bin")
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${VENNARI_BIN_DIR}")
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY "${VENNARI_BIN_DIR}")

# Unity builds halve the build time of this code base (Qt, nlohmann and GStreamer headers
# dominate); scripts/test turns them on. Targets whose files define the same file-local names
# are built file by file (VENNARI_NO_UNITY_TARGETS, applied at the end of configuration).
option(VENNARI_UNITY "Build targets as unity batches" OFF)
if(VENNARI_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
  # In a unity batch every file is an included one, and GCC then reports each coroutine frame
  # that holds a file-local type: noise, not a fault.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endif()
set(VENNARI_NO_UNITY_TARGETS)

# The unit tests of the layers that read outside input or manage memory by hand: the platform
# layers, the plug-in, SIP syntax, SDP, transports, transactions, dialogs and sessions, the GraphQL
# runtime, local storage, entities, utilities, loggers and the state framework. They carry the
# label `unit-core` and are built by `vennari_core_unit_tests` with every fuzz target: on a
# machine with few cores scripts/test runs only these under the sanitizers (docs/benchmarks.md,
# "Build and test time"); every unit test still runs in the g++ build.
set(VENNARI_CORE_TEST_DIRS
  tests/platform tests/plugin tests/app/sip/syntax tests/app/sip/sdp_transform tests/app/sip/transports
  tests/app/sip/transactions tests/app/sip/dialog tests/app/sip/rtc_session tests/app/graphql
  tests/app/app_storage tests/app/entities tests/app/utils tests/app/loggers tests/app/core/state)

set(VENNARI_TEST_OPTIMIZE "$<$<CONFIG:RelWithDebInfo,Release>:-Og>" CACHE STRING
    "Optimisation options of the test executables' own sources")

# Links are never cached, and with line tables each test executable is about 90 MB: GNU ld takes
# five times as long as lld over them (docs/benchmarks.md, "Build and test time").
if(NOT CMAKE_CROSSCOMPILING)
  find_program(VENNARI_LLD ld.lld)
  if(VENNARI_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# GNU ar and ranlib load every plugin in /usr/lib/bfd-plugins, and LLVM's gold plugin there
# (installed with clang) loads all of libLLVM: about a second for each static library, six times
# what the archiving takes. gcc-ar and gcc-ranlib give them GCC's own plugin only, and write the
# same archives. The clang build uses them too (llvm-ar and llvm-ranlib load libLLVM as well);
# nothing here is built for link-time optimisation, so its objects are plain ELF.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(VENNARI_AR "${CMAKE_CXX_COMPILER_AR}")
  set(VENNARI_RANLIB "${CMAKE_CXX_COMPILER_RANLIB}")
elseif(NOT CMAKE_CROSSCOMPILING)
  find_program(VENNARI_AR gcc-ar)
  find_program(VENNARI_RANLIB gcc-ranlib)
endif()
if(VENNARI_AR AND VENNARI_RANLIB)
  set(CMAKE_AR "${VENNARI_AR}")
  set(CMAKE_RANLIB "${VENNARI_RANLIB}")
endif()

# GCC collects its garbage from a heap of 128 MB on, again each time it has doubled: a unity batch
# here peaks at 1-2 GB, and the collections took a tenth to a fifth of its compile time. With
# these it collects once at 1 GB and then after five times that, for about a third more peak
# memory (docs/benchmarks.md, "Build and test time"). The cross build's GCC takes the same.
add_compile_options($<$<CXX_COMPILER_ID:GNU>:--param=ggc-min-expand=400>
                    $<$<CXX_COMPILER_ID:GNU>:--param=ggc-min-heapsize=1048576>)

find_program(VENNARI_CCACHE ccache)
if(VENNARI_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${VENNARI_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${VENNARI_CCACHE}")
endif()

# Precompiled headers of the standard, Qt, QCoro and JSON headers shared by the g++ targets that
# link Qt (vennari_share_precompiled_headers below). With unity batches a target already reads
# each header once, so a header of its own would save nothing; shared, they save each target
# the seconds of reading them (docs/benchmarks.md, "Build and test time"). GCC takes one header
# for units of different optimisation levels and extra macros as long as the macros it was
# built with are defined alike; -Winvalid-pch (with -Werror) stops a build in which it would
# not. clang's sanitizer build and the cross build go without.
set(_vennari_pch_default OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT CMAKE_CROSSCOMPILING AND VENNARI_QT)
  set(_vennari_pch_default ON)
endif()
option(VENNARI_PCH "Share precompiled headers between the targets (g++ only)" ${_vennari_pch_default})
if(VENNARI_PCH)
  # Some libraries' flags define _REENTRANT (a synonym of a POSIX level that g++'s _GNU_SOURCE
  # already passes, so it changes nothing), and the C library's headers read it: every unit gets
  # it, so that one header serves them all.
  add_compile_definitions($<$<COMPILE_LANG_AND_ID:CXX,GNU>:_REENTRANT>)
endif()

add_library(vennari_options INTERFACE)
target_include_directories(vennari_options INTERFACE "${PROJECT_SOURCE_DIR}" "${PROJECT_BINARY_DIR}")
# State holders have an emit() member, so Qt's `emit` keyword is off: Qt code writes Q_EMIT.
target_compile_definitions(vennari_options INTERFACE QT_NO_EMIT)
target_compile_options(vennari_options INTERFACE
  -Wall -Wextra -Wpedantic -Wno-missing-field-initializers
  # GCC 12 reports false -Wrestrict and -Wmaybe-uninitialized positives inside libstdc++ (GCC bug 105329).
  $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized -Wno-restrict>
  # CMake's unity files include each source by absolute path and test names carry __FILE__, so
  # without this every clone compiles to different objects and misses the shared compiler cache.
  # Debug info then names sources relative to the clone's root, where gdb is started.
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")
if(VENNARI_WERROR)
  target_compile_options(vennari_options INTERFACE -Werror)
endif()
if(VENNARI_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # clang 14 cannot emit the function-type check for coroutine frames ("Cannot represent a
    # difference across sections"); every other undefined-behaviour check stays on.
    add_compile_options(-fno-sanitize=function)
  endif()
  add_link_options(-fsanitize=address,undefined)
endif()
if(VENNARI_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# QML is compiled to byte code only. qmlcachegen's C++ for bindings declares its locals in an
# order that changes from run to run, so every QML module's compilation missed the shared compiler
# cache in a fresh clone, and that C++ was most of the cost of compiling the views. The setting is
# a property of each QML module target, set once all of them exist.
function(vennari_qml_bytecode_only dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(uri ${target} QT_QML_MODULE_URI)
    if(uri)
      set_property(TARGET ${target} APPEND PROPERTY QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
    endif()
  endforeach()
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    vennari_qml_bytecode_only("${child}")
  endforeach()
endfunction()

if(VENNARI_QT)
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL vennari_qml_bytecode_only
                 "${CMAKE_SOURCE_DIR}")
  find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Qml Quick Network WebSockets Test)
  find_package(QCoro6 REQUIRED COMPONENTS Core Network WebSockets)
  qt_standard_project_setup()
  # Qt Test gives every target that links it QT_TESTCASE_SOURCEDIR and QT_TESTCASE_BUILDDIR, the
  # clone's absolute folders, for QFINDTESTDATA, which no test here uses (they read
  # VENNARI_SOURCE_DIR). Those values made every Qt test's compilation miss the shared compiler
  # cache in another clone; only the library's own definition stays.
  set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)
endif()

# vennari_library(<name> [APP] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library of the project. APP links it into the application library `app`.
function(vennari_library name)
  cmake_parse_arguments(ARG "APP" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC vennari_options ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY VENNARI_AUTOMOC_CANDIDATES ${name})
  if(ARG_APP)
    set_property(GLOBAL APPEND PROPERTY VENNARI_APP_LIBRARIES ${name})
  endif()
endfunction()

# vennari_test(<name> [QT] [NO_UNITY] SOURCES ... [LIBS ...] [LABELS unit|e2e ...] [TIMEOUT s]
#              [RESOURCE_LOCK name])
# One test executable per area. A unit test executable is one CTest test that runs all its cases
# in one process: a process start costs 0.1-0.2 s of CPU (the dynamic loader over some hundred
# shared libraries), which was most of the unit steps' time with a process per case
# (docs/benchmarks.md). Run one case with `<executable> --gtest_filter=<Suite.Case>`. Each
# end-to-end case stays a CTest test of its own: they take ports, folders and peers per process
# and run several at a time. Unit executables write GoogleTest's XML report to
# <build>/test-results/, which scripts/test counts the cases from. TIMEOUT is then the whole
# executable's (default 300 s), an end-to-end case's own otherwise (default 120 s). QT gives the test a
# QGuiApplication (offscreen) and a running event loop helper, see tests/support/qt_test_main.cpp.
# NO_UNITY compiles each source on its own, for sources that define the same file-local names
# (fixtures and helpers in their own anonymous namespaces).
# RESOURCE_LOCK: the tests of every executable naming that lock run one at a time (ctest -j runs
# the others beside them); for tests that share something machine-wide (docs/e2e-tests.md).
# RESOURCE_GROUPS: what each test takes of the resources tests/e2e-resources.json declares, given
# to ctest with --resource-spec-file (scripts/test does): "apps:1" for a test of one instance of
# the application, "apps:all" (every slot the file declares) for one that no other instance may
# run beside.
# Every test main sets VENNARI_SOURCE_DIR and VENNARI_BINARY_DIR in the environment (unless
# already set) and QT_QPA_PLATFORM=offscreen.
file(READ "${PROJECT_SOURCE_DIR}/tests/e2e-resources.json" _vennari_e2e_resources)
string(JSON VENNARI_E2E_APP_SLOTS GET "${_vennari_e2e_resources}" local 0 apps 0 slots)
set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${PROJECT_SOURCE_DIR}/tests/e2e-resources.json")
function(vennari_test name)
  cmake_parse_arguments(ARG "QT;NO_UNITY" "TIMEOUT;RESOURCE_LOCK;RESOURCE_GROUPS" "SOURCES;LIBS;LABELS"
                        ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  set(core OFF)
  if("unit" IN_LIST ARG_LABELS)
    cmake_path(RELATIVE_PATH CMAKE_CURRENT_SOURCE_DIR BASE_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE dir)
    # One label, not two: ctest's -L takes a regular expression, so `-L unit` still selects
    # these and `-L core` selects only them.
    foreach(prefix IN LISTS VENNARI_CORE_TEST_DIRS)
      if(dir STREQUAL prefix OR dir MATCHES "^${prefix}/")
        set(core ON)
        list(TRANSFORM ARG_LABELS REPLACE "^unit$" "unit-core")
      endif()
    endforeach()
  endif()
  set(e2e OFF)
  if("e2e" IN_LIST ARG_LABELS)
    set(e2e ON)
  endif()
  if(e2e AND NOT VENNARI_E2E)
    return()
  endif()
  if(ARG_QT AND NOT VENNARI_QT)
    return()
  endif()
  if(CMAKE_CROSSCOMPILING)
    # The Windows build holds only the Qt-free libraries: a test of anything else is skipped.
    foreach(lib IN LISTS ARG_LIBS)
      if(NOT lib MATCHES "::" AND NOT TARGET ${lib})
        return()
      endif()
    endforeach()
  endif()
  if(NOT ARG_TIMEOUT)
    if(e2e)
      set(ARG_TIMEOUT 120)
    else()
      set(ARG_TIMEOUT 300)
    endif()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY VENNARI_TEST_TARGETS ${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/tests")
  # Test code itself needs no -O2: its translation units (GoogleTest, fakes, coroutines) are most
  # of the build, and -Og compiles them in about a tenth less time than -O1, the heaviest by a
  # fifth (-O0 is no faster and doubles the objects the links read; docs/benchmarks.md). The
  # libraries under test keep the build type's level. Placed after the build type's flags, so it
  # wins.
  target_compile_options(${name} PRIVATE ${VENNARI_TEST_OPTIMIZE})
  if(VENNARI_FUZZ)
    # No fuzzer runs a test's own code, so it needs no coverage counters: they were a third of
    # the sanitizer build's time for a test unit. The code under test keeps them.
    target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  if(ARG_NO_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  endif()
  set_property(GLOBAL APPEND PROPERTY VENNARI_AUTOMOC_CANDIDATES ${name})
  if(ARG_QT)
    target_link_libraries(${name} PRIVATE vennari_options ${ARG_LIBS} vennari_gtest_qt_main)
  else()
    target_link_libraries(${name} PRIVATE vennari_options ${ARG_LIBS} vennari_gtest_main)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Discovery would start wine at build time; run the whole binary as one test instead.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT})
  else()
    if(NOT e2e)
      set_property(GLOBAL APPEND PROPERTY VENNARI_UNIT_TEST_TARGETS ${name})
    endif()
    if(core)
      set_property(GLOBAL APPEND PROPERTY VENNARI_CORE_TEST_TARGETS ${name})
    endif()
    set(lock)
    if(ARG_RESOURCE_LOCK)
      set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    if(ARG_RESOURCE_GROUPS)
      # Started before the rest when ctest has no times of its own yet (a fresh clone): they
      # are the longest tests and only a few run at once, so the others fill the time beside them.
      string(REPLACE "apps:all" "apps:${VENNARI_E2E_APP_SLOTS}" groups "${ARG_RESOURCE_GROUPS}")
      list(APPEND lock RESOURCE_GROUPS ${groups} COST 100)
    endif()
    if(e2e)
      include(GoogleTest)
      # A case that leaves a live object behind fails, as a unit case does
      # (tests/support/live_objects_check.h).
      gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ${lock})
    else()
      # Each unit executable is one ctest test, and a failed one's output is printed whole:
      # passing cases stay quiet, so a failure is at the top of what CI shows of it.
      add_test(NAME ${name} COMMAND ${name} "--gtest_output=xml:${PROJECT_BINARY_DIR}/test-results/"
               --gtest_brief=1)
      set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT} ${lock})
    endif()
  endif()
endfunction()

# vennari_benchmark(<name> SOURCES ... [LIBS ...]): a Google Benchmark driver under bench/.
function(vennari_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bench")
  set_property(GLOBAL APPEND PROPERTY VENNARI_AUTOMOC_CANDIDATES ${name})
  target_link_libraries(${name} PRIVATE vennari_options ${ARG_LIBS} benchmark::benchmark)
endfunction()

# vennari_fuzzer(<name> SOURCES ... [LIBS ...])
# A libFuzzer target. scripts/fuzz runs each one briefly, seeded from fuzz/corpus/<name>/ and
# with fuzz/dict/<name>.dict when those exist.
function(vennari_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VENNARI_FUZZ)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/fuzz")
  set_property(GLOBAL APPEND PROPERTY VENNARI_AUTOMOC_CANDIDATES ${name})
  target_link_libraries(${name} PRIVATE vennari_options ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY VENNARI_FUZZ_TARGETS ${name})
endfunction()

# qt_standard_project_setup turns AUTOMOC and AUTOUIC on for every target, and each target then
# gets a generator step, a compiler run for moc's predefined macros and an ordering edge that
# makes its compilation wait for all its dependencies. They stay on only where a file that
# AUTOMOC scans (a source, or a header beside it with the same name) declares a meta-object or
# includes generated moc or ui code, and on QML modules, whose type registration needs moc.
function(vennari_automoc_where_needed target)
  get_target_property(automoc ${target} AUTOMOC)
  get_target_property(uri ${target} QT_QML_MODULE_URI)
  if(NOT automoc OR uri)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(source MATCHES "^\\$<")
      return()  # a generator expression: what it names is not known here
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE OUTPUT_VARIABLE file)
    cmake_path(REMOVE_EXTENSION file LAST_ONLY OUTPUT_VARIABLE stem)
    foreach(candidate IN ITEMS "${file}" "${stem}.h" "${stem}.hpp" "${stem}.hxx" "${stem}_p.h")
      if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
        file(STRINGS "${candidate}" hits LIMIT_COUNT 1
          REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|QML_ELEMENT|QML_SINGLETON|Q_PLUGIN_METADATA|#include [<\"](moc_|ui_)|\\.moc[>\"]")
        if(hits)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
endfunction()

# Every target defined in <dir> and below it.
function(vennari_targets_below dir out)
  get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    vennari_targets_below("${child}" below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Whether <target> compiles with the Qt module <module>'s usage requirements: it links the module
# itself, or something whose interface does (a `$<LINK_ONLY:...>` entry brings no flags).
# <own>: also <target>'s own private links. Memo in VENNARI_USES_<module>_<target>.
function(vennari_uses_qt target module own out)
  set(memo VENNARI_USES_${module}_${target})
  if(NOT own)
    get_property(known GLOBAL PROPERTY ${memo} SET)
    if(known)
      get_property(answer GLOBAL PROPERTY ${memo})
      set(${out} ${answer} PARENT_SCOPE)
      return()
    endif()
    set_property(GLOBAL PROPERTY ${memo} OFF)  # a cycle ends here
  endif()
  set(answer OFF)
  set(links)
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND links ${iface})
  endif()
  if(own)
    get_target_property(mine ${target} LINK_LIBRARIES)
    if(mine)
      list(APPEND links ${mine})
    endif()
  endif()
  foreach(item IN LISTS links)
    if(item MATCHES "^Qt6?::${module}$")
      set(answer ON)
      break()
    endif()
    if(item MATCHES "^[A-Za-z0-9_:.+-]+$" AND TARGET ${item})
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
      vennari_uses_qt(${item} ${module} OFF below)
      if(below)
        set(answer ON)
        break()
      endif()
    endif()
  endforeach()
  if(NOT own)
    set_property(GLOBAL PROPERTY ${memo} ${answer})
  endif()
  set(${out} ${answer} PARENT_SCOPE)
endfunction()

# The shared precompiled headers (VENNARI_PCH above): one for the targets that link Qt Core, one
# with Qt Quick and QML added for those that link Qt Quick, and the same two for the tests with
# GoogleTest. Each is built with the macros its targets all define: GCC refuses a header in a
# unit where a macro it was built with is missing (Qt Quick's targets all get QT_GUI_LIB,
# QT_QML_LIB and the rest through Qt6::Quick).
function(vennari_pch_target name quick test)
  set(headers <algorithm> <chrono> <functional> <map> <memory> <optional> <string> <string_view>
      <utility> <vector> <nlohmann/json.hpp> <qcoro/qcorotask.h> <QByteArray> <QCoreApplication>
      <QDir> <QFile> <QHash> <QList> <QObject> <QPointer> <QProcess> <QString> <QTimer> <QUrl>
      <QVariant>)
  set(libs vennari_options Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
  if(quick)
    list(APPEND headers <QAbstractListModel> <QQmlComponent> <QQmlContext> <QQmlEngine> <QQuickItem>
         <QQuickWindow> <QtQml/qqmlregistration.h>)
    list(APPEND libs Qt6::Quick)
  endif()
  if(test)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    list(APPEND libs GTest::gtest GTest::gmock)
  endif()
  add_library(${name} OBJECT "${PROJECT_SOURCE_DIR}/cmake/pch/pch.cpp")
  if(test)
    target_compile_options(${name} PRIVATE ${VENNARI_TEST_OPTIMIZE})
  endif()
  target_link_libraries(${name} PRIVATE ${libs})
  target_precompile_headers(${name} PRIVATE ${headers})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
endfunction()

function(vennari_share_precompiled_headers)
  find_package(nlohmann_json REQUIRED)
  find_package(GTest REQUIRED)
  vennari_pch_target(vennari_pch OFF OFF)
  vennari_pch_target(vennari_pch_quick ON OFF)
  vennari_pch_target(vennari_pch_test OFF ON)
  vennari_pch_target(vennari_pch_test_quick ON ON)
  get_property(tests GLOBAL PROPERTY VENNARI_TEST_TARGETS)
  vennari_targets_below("${PROJECT_SOURCE_DIR}" targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target MATCHES "^vennari_pch" OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    # A target that turns Qt's keywords off reads Qt's headers differently from the rest; one
    # can also opt out (VENNARI_NO_PCH, with its reason where it is set).
    get_target_property(defines ${target} COMPILE_DEFINITIONS)
    get_target_property(opted_out ${target} VENNARI_NO_PCH)
    if(opted_out OR "QT_NO_KEYWORDS" IN_LIST defines)
      continue()
    endif()
    vennari_uses_qt(${target} Core ON core)
    if(NOT core)
      continue()
    endif()
    set(pch vennari_pch)
    if(target IN_LIST tests)
      set(pch vennari_pch_test)
    endif()
    vennari_uses_qt(${target} Quick ON quick)
    if(quick)
      set(pch ${pch}_quick)
    endif()
    target_precompile_headers(${target} REUSE_FROM ${pch})
  endforeach()
endfunction()

# Every target's moc output (AUTOMOC's mocs_compilation.cpp, all the moc files of its headers) is
# a unit of its own, which parses those headers and what they include again after the target's
# unity batches have parsed them: a tenth of the build's compile work. A unity target compiles it
# in its last batch instead, through a source that includes it, and the unit itself is left out
# (docs/benchmarks.md, "The moc output in the unity batches"). The unbatched build keeps the unit.
function(vennari_moc_in_unity_batch target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(automoc ${target} AUTOMOC)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT automoc OR NOT unity)
    return()
  endif()
  # Only where a batch already parses the headers: in a target with no batched source of its own
  # (Qt's resource libraries) the moc unit is nearly empty and, as a batch, would load the
  # precompiled header for nothing.
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(batched_source OFF)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.(cpp|cxx|cc)$" AND NOT source MATCHES "^\\$<")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${dir}" NORMALIZE OUTPUT_VARIABLE file)
      get_source_file_property(skip "${file}" TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(header_only "${file}" TARGET_DIRECTORY ${target} HEADER_FILE_ONLY)
      if(NOT skip AND NOT header_only)
        set(batched_source ON)
        break()
      endif()
    endif()
  endforeach()
  if(NOT batched_source)
    return()
  endif()
  get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
  if(NOT autogen_dir)
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(autogen_dir "${binary_dir}/${target}_autogen")
  endif()
  set(mocs "${autogen_dir}/mocs_compilation.cpp")
  get_filename_component(autogen_parent "${autogen_dir}" DIRECTORY)
  set(batched "${autogen_parent}/${target}_mocs_batched.cpp")
  file(RELATIVE_PATH relative "${autogen_parent}" "${mocs}")
  set(text "// Generated: the target's moc output, compiled in its last unity batch.\n#include \"${relative}\"\n")
  set(old "")
  if(EXISTS "${batched}")
    file(READ "${batched}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${batched}" "${text}")
  endif()
  set_source_files_properties("${mocs}" TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE "${batched}")
  set_source_files_properties("${batched}" TARGET_DIRECTORY ${target} PROPERTIES
    SKIP_AUTOGEN ON OBJECT_DEPENDS "${mocs}")
endfunction()

# The targets <target> links, directly or through what they link, that this project defines
# (the library list's $<LINK_ONLY:...> entries included, imported targets left out).
function(vennari_link_closure target out)
  set(seen)
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    set(links)
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(more ${current} ${property})
      if(more)
        list(APPEND links ${more})
      endif()
    endforeach()
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(NOT TARGET "${link}")
        continue()
      endif()
      get_target_property(aliased ${link} ALIASED_TARGET)
      if(aliased)
        set(link ${aliased})
      endif()
      get_target_property(imported ${link} IMPORTED)
      if(NOT imported)
        list(APPEND pending ${link})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Coverage counters and comparison tracing only where a fuzz target runs the code: a library that
# no fuzz target links (the SIP sessions, the WebRTC layer, the plug-in: there for the unit tests)
# compiles without them, as the tests' own code does (docs/benchmarks.md, "Coverage counters only
# in what a fuzz target links").
function(vennari_fuzz_counters_where_fuzzed targets fuzzers)
  set(fuzzed)
  foreach(fuzzer IN LISTS fuzzers)
    vennari_link_closure(${fuzzer} closure)
    list(APPEND fuzzed ${closure})
  endforeach()
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$" OR target IN_LIST fuzzed)
      continue()
    endif()
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endforeach()
endfunction()

# Links every library marked APP into the application library, and collects the unit tests and
# fuzz targets under `vennari_unit_tests` (what the sanitizer build needs, without the
# application, runner and benchmarks) and the core ones under `vennari_core_unit_tests`; runs at
# the end of the top level.
function(vennari_finish_app)
  foreach(target IN LISTS VENNARI_NO_UNITY_TARGETS)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
    endif()
  endforeach()
  get_property(automoc_candidates GLOBAL PROPERTY VENNARI_AUTOMOC_CANDIDATES)
  foreach(target IN LISTS automoc_candidates)
    vennari_automoc_where_needed(${target})
  endforeach()
  vennari_targets_below("${PROJECT_SOURCE_DIR}" all_targets)
  foreach(target IN LISTS all_targets)
    vennari_moc_in_unity_batch(${target})
  endforeach()
  get_property(unit_tests GLOBAL PROPERTY VENNARI_UNIT_TEST_TARGETS)
  get_property(fuzzers GLOBAL PROPERTY VENNARI_FUZZ_TARGETS)
  get_property(core_tests GLOBAL PROPERTY VENNARI_CORE_TEST_TARGETS)
  if(VENNARI_FUZZ)
    vennari_fuzz_counters_where_fuzzed("${all_targets}" "${fuzzers}")
  endif()
  add_custom_target(vennari_unit_tests)
  add_custom_target(vennari_core_unit_tests)
  if(unit_tests OR fuzzers)
    add_dependencies(vennari_unit_tests ${unit_tests} ${fuzzers})
  endif()
  if(core_tests OR fuzzers)
    add_dependencies(vennari_core_unit_tests ${core_tests} ${fuzzers})
  endif()
  if(TARGET app)
    get_property(libs GLOBAL PROPERTY VENNARI_APP_LIBRARIES)
    if(libs)
      target_link_libraries(app PRIVATE ${libs})
    endif()
  endif()
  if(VENNARI_PCH)
    vennari_share_precompiled_headers()
  endif()
endfunction()
