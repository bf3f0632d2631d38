# Helpers shared by every folder's CMakeLists.txt. Sources are found by glob
# (CONFIGURE_DEPENDS), so adding a file to a folder needs no CMake edit.

set(VELMORA_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Velmora.app)
set(VELMORA_MACOS_DIR ${VELMORA_BUNDLE_DIR}/Contents/MacOS)
set(VELMORA_RESOURCES_DIR ${VELMORA_BUNDLE_DIR}/Contents/Resources)
set(VELMORA_HELPERS_DIR ${VELMORA_RESOURCES_DIR}/resources)
set(VELMORA_TOOLS_DIR ${CMAKE_BINARY_DIR}/bin)

# velmora_library(<name> DIRS <dir>... [INCLUDE <dir>...] [DEPS <target>...])
# A static library of every .cpp/.c file in DIRS (recursively, except any
# folder named tests, bench or fuzz). An empty folder still yields a library.
function(velmora_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;INCLUDE;DEPS;EXCLUDE" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/(tests|bench|fuzz)/")
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  if(NOT sources)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    if(NOT EXISTS ${stub})
      file(WRITE ${stub} "// This library has no sources yet.\n")
    endif()
    set(sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  foreach(inc IN LISTS ARG_INCLUDE)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/${inc})
  endforeach()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# velmora_program(<name> MAIN <file> LIB <library> DEST <folder>)
function(velmora_program name)
  cmake_parse_arguments(ARG "" "MAIN;LIB;DEST" "" ${ARGN})
  add_executable(${name} ${ARG_MAIN})
  target_link_libraries(${name} PRIVATE ${ARG_LIB})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ARG_DEST})
endfunction()

# velmora_tests(<name> DIR <dir> LIBS <target>...)
# One GoogleTest binary from every .cpp in DIR; each test is its own CTest
# entry so ctest -j spreads them over the cores.
function(velmora_tests name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    VELMORA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELMORA_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}"
    VELMORA_BUNDLE_DIR="${VELMORA_BUNDLE_DIR}"
    VELMORA_HELPERS_DIR="${VELMORA_HELPERS_DIR}"
    VELMORA_TOOLS_DIR="${VELMORA_TOOLS_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300)
endfunction()

# velmora_fuzzer(<name> SOURCE <harness.cpp> LIBS <target>... CORPUS <dir> [RUNS <n>])
# A harness defines LLVMFuzzerTestOneInput. Normally it is linked with the
# replay driver and run under CTest over its seed corpus plus a bounded number
# of seeded mutations; with VELMORA_LIBFUZZER it becomes a libFuzzer binary.
function(velmora_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS;RUNS" "LIBS" ${ARGN})
  if(NOT ARG_RUNS)
    set(ARG_RUNS 3000)
  endif()
  add_executable(${name} ${ARG_SOURCE})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  if(VELMORA_LIBFUZZER)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(${name} PRIVATE velmora_fuzz_replay)
    add_test(NAME fuzz.${name} COMMAND ${name} ${corpus} ${ARG_RUNS})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
  endif()
endfunction()

# velmora_benchmark(<name> SOURCES <file>... LIBS <target>...)
# Built with the project, never run by the test command.
function(velmora_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VELMORA_BENCHMARKS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
