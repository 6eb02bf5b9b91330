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
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;TZ=UTC;ZENTAR_APPSERVER_INI="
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

# zentar_write_link_table(<file>)
# Writes what every target of the build links, as its lists stand (generator expressions as
# written): a line "<target> LINK <items...>" for its own link list and "<target> INTERFACE
# <items...>" for what it passes on, tab-separated, imported targets (Qt's) included. The layer
# check (scripts/check-layers.py) follows them to what each target links in the end.
function(zentar_write_link_table file)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(targets)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(own DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(imported DIRECTORY ${dir} PROPERTY IMPORTED_TARGETS)
    get_property(sub DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND targets ${own} ${imported})
    list(APPEND dirs ${sub})
  endwhile()
  list(REMOVE_DUPLICATES targets)
  set(out "")
  foreach(t ${targets})
    # An imported target of a folder (pkg-config's, OpenSSL's) is not seen from here; those are
    # system libraries, not ours or Qt's, and link nothing of the project.
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    get_target_property(imported ${t} IMPORTED)
    foreach(kind LINK INTERFACE)
      if(kind STREQUAL "LINK" AND (imported OR type STREQUAL "INTERFACE_LIBRARY"))
        continue()
      endif()
      if(kind STREQUAL "LINK")
        get_target_property(items ${t} LINK_LIBRARIES)
      else()
        get_target_property(items ${t} INTERFACE_LINK_LIBRARIES)
      endif()
      if(NOT items)
        set(items "")
      endif()
      list(JOIN items "\t" line)
      string(APPEND out "${t}\t${kind}\t${line}\n")
    endforeach()
  endforeach()
  file(WRITE ${file} "${out}")
endfunction()
