# Helpers shared by every folder of the project.

set(ZENTAR_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)
# The test command (and so CI) builds with warnings as errors for the project's own code.
option(ZENTAR_WERROR "Treat the project's compiler warnings as errors" OFF)
if(ZENTAR_WERROR)
  list(APPEND ZENTAR_WARNINGS -Werror)
endif()

# zentar_library(<target> SOURCES ... [LIBS ...] [SHARED])
# One library per folder; the folder's parent is on the include path, so code includes
# "platform/core/variant.h", "appserver/server.h" and so on.
function(zentar_library target)
  cmake_parse_arguments(ZL "SHARED" "" "SOURCES;LIBS" ${ARGN})
  if(ZL_SHARED)
    add_library(${target} SHARED ${ZL_SOURCES})
  else()
    add_library(${target} STATIC ${ZL_SOURCES})
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${ZENTAR_WARNINGS})
  if(ZL_LIBS)
    target_link_libraries(${target} PUBLIC ${ZL_LIBS})
  endif()
endfunction()

# zentar_folder_library(<target> LIBS ...)
# A library made of every .cpp, .h and .qrc of the calling folder (the shared platform folders
# and the module folders that several people add files to).
function(zentar_folder_library target)
  cmake_parse_arguments(ZF "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  if(NOT sources)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR} holds no sources for ${target}")
  endif()
  zentar_library(${target} SOURCES ${sources} LIBS ${ZF_LIBS})
endfunction()

# zentar_test(<name> SOURCES ... LIBS ... [OWN_MAIN] [NO_AUTOMOC] [LIB_DIR_DEPENDS targets...])
# A GoogleTest executable registered with CTest; runs on the offscreen Qt platform.
# OWN_MAIN: the test brings its own main (one that creates a QApplication first).
# LIB_DIR_DEPENDS: libraries the test loads by name from the build's library folder, which it
# finds through ZENTAR_LIB_DIR.
function(zentar_test name)
  cmake_parse_arguments(ZT "OWN_MAIN;NO_AUTOMOC" "" "SOURCES;LIBS;LIB_DIR_DEPENDS" ${ARGN})
  add_executable(${name} ${ZT_SOURCES})
  target_compile_options(${name} PRIVATE ${ZENTAR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ZT_LIBS} GTest::gtest)
  if(NOT ZT_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  if(ZT_NO_AUTOMOC)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOGEN_ORIGIN_DEPENDS OFF)
  endif()
  if(ZT_LIB_DIR_DEPENDS)
    target_compile_definitions(${name} PRIVATE ZENTAR_LIB_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
    add_dependencies(${name} ${ZT_LIB_DIR_DEPENDS})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;TZ=UTC"
    TIMEOUT 600)
endfunction()

# zentar_folder_tests(<prefix> LIBS ... [NO_AUTOMOC] [LIB_DIR_DEPENDS targets...])
# One test executable per test_*.cpp of the calling folder, named <prefix>_<file>. A test file
# that defines its own main (it creates the QApplication) is linked without GoogleTest's.
function(zentar_folder_tests prefix)
  cmake_parse_arguments(ZT "NO_AUTOMOC" "" "LIBS;LIB_DIR_DEPENDS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  if(NOT tests)
    message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR} holds no test_*.cpp")
  endif()
  set(flags)
  if(ZT_NO_AUTOMOC)
    list(APPEND flags NO_AUTOMOC)
  endif()
  foreach(t ${tests})
    get_filename_component(stem ${t} NAME_WE)
    file(STRINGS ${t} own_main REGEX "^int main\\(")
    if(own_main)
      list(APPEND flags OWN_MAIN)
    endif()
    zentar_test(${prefix}_${stem} SOURCES ${t} LIBS ${ZT_LIBS} ${flags}
      LIB_DIR_DEPENDS ${ZT_LIB_DIR_DEPENDS})
    list(REMOVE_ITEM flags OWN_MAIN)
  endforeach()
endfunction()

# zentar_benchmark(<name> SOURCES ... LIBS ... [OWN_MAIN])
# A Google Benchmark executable at build/bench/<name>.
function(zentar_benchmark name)
  cmake_parse_arguments(ZB "OWN_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ZB_SOURCES})
  target_compile_options(${name} PRIVATE ${ZENTAR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ZB_LIBS} benchmark::benchmark)
  if(NOT ZB_OWN_MAIN)
    target_link_libraries(${name} PRIVATE benchmark::benchmark_main)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# zentar_forbid_link(<target> <library>)
# Fails the configuration when <target> links <library>, directly or through what it links.
function(zentar_forbid_link target forbidden)
  set(pending ${target})
  set(seen "")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
    if(NOT links)
      continue()
    endif()
    foreach(lib ${links})
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      if(lib STREQUAL forbidden)
        message(FATAL_ERROR "${target} must not link ${forbidden} (it does through ${current})")
      endif()
      list(APPEND pending ${lib})
    endforeach()
  endwhile()
endfunction()
