# Helpers shared by every folder of the project.

set(ZENTAR_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)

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

# zentar_test(<name> SOURCES ... LIBS ...)
# A GoogleTest executable registered with CTest; runs on the offscreen Qt platform.
function(zentar_test name)
  cmake_parse_arguments(ZT "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ZT_SOURCES})
  target_compile_options(${name} PRIVATE ${ZENTAR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ZT_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;TZ=UTC"
    TIMEOUT 600)
endfunction()

# zentar_benchmark(<name> SOURCES ... LIBS ...)
# A Google Benchmark executable at build/bench/<name>.
function(zentar_benchmark name)
  cmake_parse_arguments(ZB "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ZB_SOURCES})
  target_compile_options(${name} PRIVATE ${ZENTAR_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ZB_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# zentar_folder_library(<target> LIBS ...)
# A library made of every .cpp of the calling folder (several people add files to the shared
# platform folders); a folder without sources yet is an interface library.
function(zentar_folder_library target)
  cmake_parse_arguments(ZF "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources)
    zentar_library(${target} SOURCES ${sources} ${headers} LIBS ${ZF_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ZF_LIBS})
  endif()
endfunction()

# zentar_folder_tests(<prefix> LIBS ...)
# One test executable per test_*.cpp of the calling folder, named <prefix>_<file>.
function(zentar_folder_tests prefix)
  cmake_parse_arguments(ZT "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  foreach(t ${tests})
    get_filename_component(stem ${t} NAME_WE)
    zentar_test(${prefix}_${stem} SOURCES ${t} LIBS ${ZT_LIBS})
  endforeach()
endfunction()
