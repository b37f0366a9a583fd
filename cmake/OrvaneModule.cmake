# Shared build rules: every module is one static library made of the sources in its folder,
# every test folder one GoogleTest executable whose tests CTest runs one by one.

set(ORVANE_PCH_HEADERS
  <QByteArray> <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QJsonValue> <QList>
  <QObject> <QPointer> <QString> <QStringList> <QUrl> <memory> <optional> <vector>
  <qcoro/qcorotask.h>)

function(orvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# Drops the files under, or named by, each entry of `excluded` (paths relative to `folder`).
function(orvane_exclude sources_var folder)
  set(sources ${${sources_var}})
  foreach(excluded ${ARGN})
    list(FILTER sources EXCLUDE REGEX "^${folder}/${excluded}(/|$)")
  endforeach()
  set(${sources_var} ${sources} PARENT_SCOPE)
endfunction()

# orvane_module(<target> <folder> [EXCLUDE <subfolder or file>...] LINK <libs>...)
function(orvane_module target folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;LINK" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  orvane_exclude(sources ${CMAKE_SOURCE_DIR}/${folder} ${ARG_EXCLUDE})
  list(FILTER sources EXCLUDE REGEX "/CMakeLists.txt$")
  # A module is created once it has code.
  set(has_code ${sources})
  list(FILTER has_code INCLUDE REGEX "\\.cpp$")
  if(NOT has_code)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${ARG_LINK})
  target_precompile_headers(${target} PRIVATE ${ORVANE_PCH_HEADERS})
  orvane_warnings(${target})
endfunction()

# orvane_tests(<module> [WIDGETS] [EXCLUDE <subfolder>...] LINK <libs>...): the sources of
# tests/<module> become one executable. WIDGETS runs it with a QApplication (offscreen) and
# saves the screenshots of support/Screenshot.h under <build>/screenshots.
function(orvane_tests module)
  cmake_parse_arguments(ARG "WIDGETS" "" "EXCLUDE;LINK" ${ARGN})
  string(TOLOWER "${module}" lower)
  string(REPLACE "/" "_" lower "${lower}")
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  orvane_exclude(sources ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_EXCLUDE})
  set(target orvane_${lower}_tests)
  set(has_code ${sources})
  list(FILTER has_code INCLUDE REGEX "\\.cpp$")
  if(NOT has_code)
    return()
  endif()
  add_executable(${target} ${sources})
  if(ARG_WIDGETS)
    set(main orvane_widgettestmain)
  else()
    set(main orvane_testmain)
  endif()
  target_link_libraries(${target} PRIVATE ${main} orvane_testsupport ${ARG_LINK} GTest::gtest GTest::gmock)
  target_precompile_headers(${target} PRIVATE ${ORVANE_PCH_HEADERS} <gtest/gtest.h>)
  if(ARG_WIDGETS)
    target_compile_definitions(${target} PRIVATE ORVANE_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  endif()
  orvane_warnings(${target})
  # CTest starts a test executable once per test, and most of a bare start is the loader
  # relocating the executable's data; one linked at a fixed address has them resolved at link time.
  target_link_options(${target} PRIVATE -no-pie)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${module}."
    PROPERTIES LABELS "${lower}"
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# orvane_forbid_links(<target> <forbidden>...): configuring fails when any of the forbidden
# libraries is in the target's link closure. Checked once every target is declared.
function(orvane_forbid_links target)
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _orvane_check_links [[${target}]] ${ARGN})")
endfunction()

function(_orvane_collect_links item out_var)
  set(seen ${${out_var}})
  # Static libraries list their private dependencies as $<LINK_ONLY:...>.
  string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
  if(item MATCHES "^\\$<" OR item IN_LIST seen)
    return()
  endif()
  list(APPEND seen ${item})
  if(TARGET ${item})
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      list(APPEND seen ${aliased})
      set(item ${aliased})
    endif()
    get_target_property(type ${item} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${item} LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface ${item} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link ${links})
      _orvane_collect_links(${link} seen)
    endforeach()
  endif()
  set(${out_var} ${seen} PARENT_SCOPE)
endfunction()

function(_orvane_check_links target)
  if(NOT TARGET ${target})
    return()
  endif()
  set(closure)
  _orvane_collect_links(${target} closure)
  foreach(forbidden ${ARGN})
    set(names ${forbidden})
    if(TARGET ${forbidden})
      get_target_property(aliased ${forbidden} ALIASED_TARGET)
      if(aliased)
        list(APPEND names ${aliased})
      endif()
    endif()
    foreach(name ${names})
      if(name IN_LIST closure)
        message(FATAL_ERROR "${target} must not link ${forbidden}, but its link closure holds it.")
      endif()
    endforeach()
  endforeach()
endfunction()
