# Helpers shared by every floor, test, benchmark and fuzz folder.

# Warnings are errors in our own builds (scripts/ and CI turn PELTRANE_WERROR on); a
# distribution's build with a newer compiler should not fail on a warning that compiler adds.
option(PELTRANE_WERROR "Treat compiler warnings as errors" OFF)
set(PELTRANE_WARNINGS -Wall -Wextra)
if(PELTRANE_WERROR)
  list(APPEND PELTRANE_WARNINGS -Werror)
endif()
# gcc 12 reports a false overlap inside libstdc++ wherever a std::string is built from a
# literal and a string (gcc bug 105329), fixed in gcc 13.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  list(APPEND PELTRANE_WARNINGS -Wno-restrict)
endif()

# Precompiled headers (PELTRANE_PCH): what most files of a Qt floor or a test folder parse
# first, so that each target parses them once. A file still includes what it uses.
# clang only: gcc 12 loses the system-header mark of precompiled headers and then reports
# libstdc++'s own false -Warray-bounds findings in std::string as errors.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(PELTRANE_PCH OFF)
endif()
set(PELTRANE_STD_PCH <algorithm> <cstdint> <functional> <map> <memory> <mutex> <string> <vector>)
set(PELTRANE_QT_PCH <QApplication> <QCheckBox> <QDialog> <QEvent> <QImage> <QLabel> <QMouseEvent>
    <QPainter> <QPointer> <QPushButton> <QString> <QStyle> <QTimer> <QVBoxLayout> <QWidget>)
set(PELTRANE_TEST_PCH <gtest/gtest.h> <gmock/gmock.h>)

# peltrane_library(name [DEPS lib...] [PUBLIC_LIBS lib...])
# One static library from every .cpp directly in the calling folder.
function(peltrane_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(NOT sources)
    return()  # a floor with no code yet
  endif()
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${PELTRANE_WARNINGS})
  if(PELTRANE_FUZZ AND name IN_LIST PELTRANE_ENGINE_FLOORS)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  set(deps)
  foreach(dep ${ARG_DEPS})
    if(TARGET ${dep})
      list(APPEND deps ${dep})
    endif()
  endforeach()
  target_link_libraries(${name} PUBLIC ${deps} ${ARG_PUBLIC_LIBS} Threads::Threads PRIVATE ${ARG_PRIVATE_LIBS})
  if("Qt6::Widgets" IN_LIST ARG_PUBLIC_LIBS)
    # Qt's keywords are macros ("slots" would empty a member of that name in a file that
    # never includes Qt but gets the precompiled Qt headers): the floors use Q_SLOTS, Q_EMIT.
    target_compile_definitions(${name} PRIVATE QT_NO_KEYWORDS)
    if(PELTRANE_PCH)
      target_precompile_headers(${name} PRIVATE ${PELTRANE_STD_PCH} ${PELTRANE_QT_PCH})
    endif()
  endif()
  set_property(GLOBAL APPEND PROPERTY PELTRANE_LIBRARIES ${name})
endfunction()

# peltrane_tests(name [UI] [THREADS] LIBS lib... [SOURCES extra...])
# One GoogleTest executable from every .cpp in the calling folder, registered with ctest.
# UI tests get a main with a QApplication on the offscreen platform and the scripted prompter.
# THREADS marks a folder whose tests start threads: its tests carry the ctest label "threads"
# and also run under ThreadSanitizer (PELTRANE_TSAN), where the other folders are left out.
# The target peltrane_thread_tests builds every THREADS folder and nothing else.
# UNSANITIZED marks a folder that tests something the sanitizer builds leave out (the web
# engine): label "unsanitized", built by the target peltrane_unsanitized_tests.
# PELTRANE_TEST_OPT, when set, is the optimisation of the test code alone (the sanitizer builds
# compile their large test files far quicker at -O0; the code under test keeps its level).
function(peltrane_tests name)
  cmake_parse_arguments(ARG "UI;THREADS;UNSANITIZED" "" "LIBS;SOURCES" ${ARGN})
  foreach(lib ${ARG_LIBS})
    if(NOT TARGET ${lib})
      return()  # what it tests is not built in this configuration
    endif()
  endforeach()
  if(PELTRANE_TSAN AND NOT ARG_THREADS)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(${name} ${sources} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/sanitizer_options.cpp
    ${PROJECT_SOURCE_DIR}/tests/test_environment.cpp)
  target_compile_options(${name} PRIVATE ${PELTRANE_WARNINGS} ${PELTRANE_TEST_OPT})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  if(ARG_UI)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} uitestsupport testsupport GTest::gtest GTest::gmock)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} testsupport GTest::gtest_main GTest::gmock)
  endif()
  list(LENGTH sources source_count)
  if(PELTRANE_PCH AND source_count GREATER 1)  # one file gains nothing from it
    if(ARG_UI)
      target_precompile_headers(${name} PRIVATE ${PELTRANE_TEST_PCH} ${PELTRANE_STD_PCH} ${PELTRANE_QT_PCH} <QTest>)
    else()
      target_precompile_headers(${name} PRIVATE ${PELTRANE_TEST_PCH} ${PELTRANE_STD_PCH})
    endif()
  endif()
  target_compile_definitions(${name} PRIVATE
    PELTRANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PELTRANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(labels)
  if(ARG_THREADS)
    list(APPEND labels threads)
    if(NOT TARGET peltrane_thread_tests)
      add_custom_target(peltrane_thread_tests)
    endif()
    add_dependencies(peltrane_thread_tests ${name})
  endif()
  if(ARG_UNSANITIZED)
    list(APPEND labels unsanitized)
    if(NOT TARGET peltrane_unsanitized_tests)
      add_custom_target(peltrane_unsanitized_tests)
    endif()
    add_dependencies(peltrane_unsanitized_tests ${name})
  endif()
  list(LENGTH labels label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "${name}: THREADS and UNSANITIZED do not go together")  # one LABELS value
  elseif(labels)
    set(labels LABELS ${labels})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen ${labels})
endfunction()

# A UI test folder skips itself where the floor it tests is not built (PELTRANE_UI off).
macro(peltrane_require_targets)
  foreach(t ${ARGN})
    if(NOT TARGET ${t})
      return()
    endif()
  endforeach()
endmacro()

# peltrane_plugin(target FILE name SOURCES src... LIBS lib...)
# A library of the program's own that it loads when a feature is first used (see
# platform::PluginFile): built as `name` into the program's folder, where the program looks
# for it first, and installed into <prefix>/lib/peltrane/plugins.
function(peltrane_plugin target)
  cmake_parse_arguments(ARG "" "FILE" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${PELTRANE_WARNINGS})
  target_compile_definitions(${target} PRIVATE QT_NO_KEYWORDS)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  get_filename_component(stem ${ARG_FILE} NAME_WE)
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME ${stem}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  install(TARGETS ${target} LIBRARY DESTINATION lib/peltrane/plugins)
endfunction()

# peltrane_plugin_beside(test_target plugin_target)
# A copy of the plugin beside the test executable, where the code under test looks for it as
# the program looks beside itself.
function(peltrane_plugin_beside test plugin)
  get_target_property(stem ${plugin} OUTPUT_NAME)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/${stem}.so)
  add_custom_command(OUTPUT ${copy}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${plugin}> ${copy}
    DEPENDS ${plugin})
  add_custom_target(${test}_${plugin} DEPENDS ${copy})
  add_dependencies(${test} ${test}_${plugin})
endfunction()
