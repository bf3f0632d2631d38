# Helpers shared by every folder's CMakeLists.txt. Sources are found by glob
# (CONFIGURE_DEPENDS), so adding a file to a folder needs no CMake edit.

set(VELMORA_BUNDLE_DIR ${CMAKE_BINARY_DIR}/Velmora.app)
set(VELMORA_MACOS_DIR ${VELMORA_BUNDLE_DIR}/Contents/MacOS)
set(VELMORA_RESOURCES_DIR ${VELMORA_BUNDLE_DIR}/Contents/Resources)
set(VELMORA_HELPERS_DIR ${VELMORA_RESOURCES_DIR}/resources)
set(VELMORA_TOOLS_DIR ${CMAKE_BINARY_DIR}/bin)

# velmora_common_folder(<var> <path>...): the deepest folder that holds every
# given path ("/" when they share nothing more).
function(velmora_common_folder var)
  set(common)
  foreach(path IN LISTS ARGN)
    cmake_path(NORMAL_PATH path)
    string(REGEX REPLACE "/$" "" path "${path}")
    if(NOT DEFINED common)
      set(common "${path}")
      continue()
    endif()
    while(TRUE)
      string(FIND "${path}/" "${common}/" at)
      if(at EQUAL 0 OR common STREQUAL "")
        break()
      endif()
      cmake_path(GET common PARENT_PATH parent)
      if(parent STREQUAL common)
        set(common "")
      else()
        set(common "${parent}")
      endif()
      string(REGEX REPLACE "/$" "" common "${common}")
    endwhile()
  endforeach()
  if(common STREQUAL "")
    set(common "/")
  endif()
  set(${var} "${common}" PARENT_SCOPE)
endfunction()

# The one configuration. scripts/run, scripts/test and a plain
# `cmake -S . -B build` all build with the options set here, so the program a
# user builds is the one the tests compiled; only VELMORA_SANITIZE differs
# (scripts/test turns it on). Most of a compile goes on the standard, fmt and
# GoogleTest headers: each library and test binary of a few units
# precompiles them once (VELMORA_PCH), and libraries and test binaries
# declared with UNITY compile in batches (VELMORA_UNITY). Debug information
# is line tables only (VELMORA_DEBUG_INFO=lines): what a sanitizer report and
# a backtrace need, for less time and space than full. scripts/check-includes
# compiles a file alone, without the header and outside its batch, so a
# missing include cannot hide behind either.
option(VELMORA_PCH "Precompile the standard, fmt and GoogleTest headers per library and test binary" ON)
set(VELMORA_DEBUG_INFO lines CACHE STRING "Debug information: full, lines (line tables only) or none")
set_property(CACHE VELMORA_DEBUG_INFO PROPERTY STRINGS full lines none)
if(VELMORA_DEBUG_INFO STREQUAL "lines")
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g1>)
elseif(VELMORA_DEBUG_INFO STREQUAL "none")
  add_compile_options($<$<CONFIG:RelWithDebInfo,Debug>:-g0>)
elseif(NOT VELMORA_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "VELMORA_DEBUG_INFO is full, lines or none, not ${VELMORA_DEBUG_INFO}")
endif()
# GCC collects its own garbage whenever its heap has grown by a set share
# since the last collection, once it holds at least ggc-min-heapsize (128 MB
# here by default); a large batch passes that many times. From 1 GB, a
# window-manager test batch took 2.4% less CPU for 16% more memory at most
# (3.9 GB against 3.4). The code it makes is the same.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-heapsize=1048576)
endif()
# The linker (-fuse-ld): mold, a fraction of the GNU linker's CPU time on the
# large test binaries (scripts/setup installs it); empty keeps the compiler's.
set(VELMORA_LINKER mold CACHE STRING "Linker given to -fuse-ld (mold, lld, gold; empty: the compiler's default)")
if(VELMORA_LINKER)
  find_program(VELMORA_LINKER_PROGRAM NAMES ld.${VELMORA_LINKER} ${VELMORA_LINKER})
  if(NOT VELMORA_LINKER_PROGRAM)
    message(FATAL_ERROR "VELMORA_LINKER is ${VELMORA_LINKER}, but neither ld.${VELMORA_LINKER} nor ${VELMORA_LINKER} is installed (scripts/setup installs mold; -DVELMORA_LINKER= keeps the compiler's linker)")
  endif()
  add_link_options(-fuse-ld=${VELMORA_LINKER})
endif()
# Sanitizers: "address,undefined" (scripts/test) or "thread"
# (VELMORA_SANITIZE=thread scripts/test); empty for the programs a user runs.
# Every file is instrumented, the programs the end-to-end tests start
# included, and undefined behaviour stops the program like a memory fault.
# Each test runs under cmake/run-sanitized, which collects the reports of the
# test and of every process it starts and fails the test on any.
set(VELMORA_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, address,undefined or thread")
set_property(CACHE VELMORA_SANITIZE PROPERTY STRINGS "" "address,undefined" thread)
set(VELMORA_TEST_RUNNER)
if(VELMORA_SANITIZE STREQUAL "address,undefined")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # These executables link as fixed-address ones: the sanitizers' per-check
  # data holds millions of pointers, each a load-time relocation in a
  # position-independent executable (117 MB of the window manager's 515 MB
  # test binary; a fresh test build took 19 GB of disk, 16 GB so linked).
  # The programs a user runs stay position-independent.
  add_link_options(-no-pie)
elseif(VELMORA_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(VELMORA_SANITIZE)
  message(FATAL_ERROR "VELMORA_SANITIZE is empty, address,undefined or thread, not ${VELMORA_SANITIZE}")
endif()
if(VELMORA_SANITIZE)
  # GCC 12 with the sanitizers' instrumentation warns of values "maybe
  # uninitialized" inside libstdc++ itself: the alternatives of a JSON
  # value's std::variant where a value made from an integer is moved, and
  # std::regex's std::function where a pattern is compiled. They are false
  # positives of the instrumented code's extra paths: the plain build keeps
  # the warning for every file and compiles the same code without one. They
  # are silenced for the whole sanitized build rather than file by file:
  # they arise in at least eleven units of ten targets, tests, fuzz
  # harnesses and libraries alike, and again in any file that comes to move
  # such a value, which a list of files would learn of only from a failed
  # sanitized build.
  add_compile_options(-Wno-maybe-uninitialized)
  set(VELMORA_TEST_RUNNER ${CMAKE_SOURCE_DIR}/cmake/run-sanitized)
  # Instrumented code compiles at -Og: at -O2 AddressSanitizer with
  # UndefinedBehaviorSanitizer took 3.5 times an uninstrumented compile of the
  # same unit, at -O1 2.3 times; -Og, which inlines and transforms less,
  # takes a tenth less again than -O1 on the heaviest unit (the window
  # manager's settings codecs) and a third less over the libraries, while
  # the sanitizers see the same memory accesses.
  foreach(lang C CXX)
    string(REPLACE "-O2" "-Og" CMAKE_${lang}_FLAGS_RELWITHDEBINFO "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
  endforeach()
endif()
# velmora_false_positive(<warning> <file>...): the files compile without
# -W<warning>. The build is kept free of warnings, so this is for a
# compiler's false positive alone, with a comment at the call saying which.
# Called before the target that compiles the files is declared; a file with
# options of its own compiles outside any batch.
function(velmora_false_positive warning)
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Wno-${warning})
endfunction()
# velmora_sanitized_test(<target>): the target's tests run under the runner.
function(velmora_sanitized_test target)
  if(VELMORA_TEST_RUNNER)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR ${VELMORA_TEST_RUNNER})
  endif()
endfunction()
# Test and fuzz-harness files compile at -O1 in the plain build: a third
# less compile time than -O2, while the code under test, linked from the
# libraries, keeps the build's own level. Under the sanitizers they compile
# at -O0, a fifth less again (instrumented code at -O1 spends most of its
# compile in the optimiser), and the plain build, which CI builds whole,
# still sees them at -O1 for the warnings that need the optimiser's view.
# GCC 12 at -O1 takes some std::string copies for out-of-bounds ones
# (-Warray-bounds), so that warning is off there.
if(VELMORA_SANITIZE)
  set(velmora_default_test_opt -O0)
else()
  set(velmora_default_test_opt -O1)
endif()
set(VELMORA_TEST_OPT ${velmora_default_test_opt} CACHE STRING "Optimisation of test and fuzz-harness files (empty: the build type's)")
function(velmora_test_optimisation target)
  if(VELMORA_TEST_OPT)
    target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:${VELMORA_TEST_OPT} -Wno-array-bounds>)
  endif()
endfunction()
# Unity batches: where every file of a folder includes one heavy header
# (the reactor's), compiling eight files as one pays for that header once
# instead of eight times, a third of the CPU. Files in a batch share one
# translation unit, so their file-local names must differ. Libraries and test
# binaries declared with UNITY are batched so (velmora_library,
# velmora_tests); a file marked SKIP_UNITY_BUILD_INCLUSION before its target
# is declared stays on its own. Files go sixteen to a batch, and 64 under
# the sanitizers: what every unit pays for (the standard library's,
# GoogleTest's and our headers' inline code, emitted again in each unit,
# and instrumented under the sanitizers) is paid that much less often; two
# window-manager test batches of sixteen took 144 s, the same files as one
# batch 117 s; two of 32 took 201 s, as one batch of 64 173 s (4.7 GB of
# memory at most, against 3.4). The plain build, whose -Wmaybe-uninitialized reads across a
# batch's inlined code, stays at sixteen, the size it builds clean at.
option(VELMORA_UNITY "Compile libraries and test binaries in batches of files" ON)
if(VELMORA_SANITIZE)
  set(VELMORA_UNITY_BATCH 64)
else()
  set(VELMORA_UNITY_BATCH 16)
endif()
# velmora_unity_sources(<target> <group> [BATCH <n>] <source>...): the given
# sources of the target in batches named <group>_<n> of VELMORA_UNITY_BATCH
# files (or <n>), in sorted order.
function(velmora_unity_sources target group)
  if(NOT VELMORA_UNITY)
    return()
  endif()
  cmake_parse_arguments(ARG "" "BATCH" "" ${ARGN})
  set(batch_size ${VELMORA_UNITY_BATCH})
  if(ARG_BATCH)
    set(batch_size ${ARG_BATCH})
  endif()
  set(found ${ARG_UNPARSED_ARGUMENTS})
  list(SORT found)
  set(index 0)
  foreach(source IN LISTS found)
    get_source_file_property(alone ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(alone OR NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    math(EXPR batch "${index} / ${batch_size}")
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group}_${batch})
    math(EXPR index "${index} + 1")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()
set(VELMORA_PCH_MIN_UNITS 4)
set(VELMORA_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <cstdlib> <cstring> <expected> <filesystem>
  <fstream> <functional> <map> <memory> <mutex> <optional> <set> <sstream> <string>
  <string_view> <thread> <unordered_map> <utility> <variant> <vector> <fmt/format.h>)

# velmora_precompile(<target> [<header>...]): the standard and fmt headers
# (and any given) precompiled for the target's C++ files. Called once the
# target's batches are set: building the header costs about what parsing it
# does in a few units, so a target of fewer units (a batch counts as one)
# compiles without it.
function(velmora_precompile target)
  if(NOT VELMORA_PCH)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(alone 0)
  set(batches)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(batch ${source} TARGET_DIRECTORY ${target} UNITY_GROUP)
    if(VELMORA_UNITY AND batch)
      list(APPEND batches ${batch})
    else()
      math(EXPR alone "${alone} + 1")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES batches)
  list(LENGTH batches batch_count)
  math(EXPR units "${alone} + ${batch_count}")
  if(units LESS VELMORA_PCH_MIN_UNITS)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${VELMORA_STD_HEADERS} ${ARGN})
  # C files (and the generated ones) compile without them.
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.c$")
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# velmora_library(<name> DIRS <dir>... [INCLUDE <dir>...] [DEPS <target>...]
#                 [ONLY <regex>...] [EXCLUDE <regex>...]
#                 [UNITY [UNITY_APART <dir>...]])
# A static library of every .cpp/.c file in DIRS (recursively, except any
# folder named tests, bench or fuzz); with ONLY, of those whose path matches
# one of its patterns, and never of those matching an EXCLUDE pattern (where
# one folder's files make several libraries). An empty folder still yields a
# library.
# With VELMORA_UNITY, UNITY compiles its files in batches; the files under a
# UNITY_APART folder form batches of their own (where they all include one
# heavy header, so a batch pays for it once).
function(velmora_library name)
  cmake_parse_arguments(ARG "UNITY" "" "DIRS;INCLUDE;DEPS;EXCLUDE;ONLY;UNITY_APART" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/(tests|bench|fuzz)/")
  if(ARG_ONLY)
    list(JOIN ARG_ONLY "|" only)
    list(FILTER sources INCLUDE REGEX "${only}")
  endif()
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
  if(ARG_UNITY)
    foreach(apart IN LISTS ARG_UNITY_APART)
      set(inside ${sources})
      list(FILTER inside INCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${apart}/")
      list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${apart}/")
      string(MAKE_C_IDENTIFIER ${apart} group)
      velmora_unity_sources(${name} ${group} ${inside})
    endforeach()
    list(GET ARG_DIRS 0 first)
    string(MAKE_C_IDENTIFIER ${first} group)
    velmora_unity_sources(${name} ${group} ${sources})
  endif()
  velmora_precompile(${name})
  foreach(inc IN LISTS ARG_INCLUDE)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/${inc})
  endforeach()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# velmora_bundle: the programs a user runs (the bundle's, with their
# resources and the page, and schema-emitter), and the build's own tools they
# need; no test, fuzz harness or benchmark. scripts/run builds only it; a
# plain build (scripts/test) builds everything.
add_custom_target(velmora_bundle)

# velmora_program(<name> MAIN <file> LIB <library> DEST <folder>)
# A program of velmora_bundle.
function(velmora_program name)
  cmake_parse_arguments(ARG "" "MAIN;LIB;DEST" "" ${ARGN})
  add_executable(${name} ${ARG_MAIN})
  target_link_libraries(${name} PRIVATE ${ARG_LIB})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ARG_DEST})
  add_dependencies(velmora_bundle ${name})
endfunction()

# velmora_tests(<name> DIR <dir> LIBS <target>... [UNITY] [HEAVY <regex>]
#               [UNSHUFFLED])
# One GoogleTest binary from every .cpp in DIR; each test is its own CTest
# entry so ctest -j spreads them over the cores. UNITY: its files compile in
# batches with VELMORA_UNITY. HEAVY: the tests whose names match keep several
# cores busy (a browser, a set of programs), so each takes two of ctest's
# -j slots; scripts/test runs two tests per core, and those never crowd one
# core more than one test a core did.
# Besides, the whole binary runs as one more entry, <name>.shuffled: all its
# tests in one process, in a random order, three times over, which fails a
# test that passes only alone or only after another (state left behind in the
# process, a listener kept, a pointer into a finished test). Its output names
# the seed ("Randomizing tests' orders with a seed of N"); --gtest_random_seed=N
# repeats the order. It has fifteen minutes, only as a guard against a hung
# binary: three rounds of the browser tests took near three on a loaded
# machine, and three of quarn-cli's, which start the program for nearly every
# case, took eight (489 s) at a load of about 50 on 8 cores. UNSHUFFLED: no such entry: end-to-end binaries, whose tests
# each start the built programs and keep next to nothing in the test's own
# process, and a binary that does not yet pass so (its call says why).
function(velmora_tests name)
  cmake_parse_arguments(ARG "UNITY;UNSHUFFLED" "DIR;HEAVY" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  velmora_test_optimisation(${name})
  if(ARG_UNITY)
    velmora_unity_sources(${name} ${name} ${sources})
  endif()
  velmora_precompile(${name} <gtest/gtest.h> <gmock/gmock.h>)
  velmora_sanitized_test(${name})
  # The tree's and the build's paths come from velmora/test_paths.hpp.
  target_link_libraries(${name} PRIVATE velmora_test_paths)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300)
  if(NOT ARG_UNSHUFFLED)
    add_test(NAME ${name}.shuffled COMMAND ${name} --gtest_shuffle --gtest_repeat=3)
    set_tests_properties(${name}.shuffled PROPERTIES TIMEOUT 900)
    if(ARG_HEAVY)
      set_tests_properties(${name}.shuffled PROPERTIES PROCESSORS 2)
    endif()
  endif()
  if(ARG_HEAVY)
    # Read by CTest after the discovered tests (the list ${name}_TESTS).
    set(heavy ${CMAKE_CURRENT_BINARY_DIR}/${name}_heavy.cmake)
    file(WRITE ${heavy}
      "foreach(test IN LISTS ${name}_TESTS)\n"
      "  if(test MATCHES [==[${ARG_HEAVY}]==])\n"
      "    set_tests_properties(\"\${test}\" PROPERTIES PROCESSORS 2)\n"
      "  endif()\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${heavy})
  endif()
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
  velmora_test_optimisation(${name})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  if(VELMORA_LIBFUZZER)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY VELMORA_FUZZERS "${name}\t$<TARGET_FILE:${name}>\t${corpus}")
  else()
    target_link_libraries(${name} PRIVATE velmora_fuzz_replay)
    velmora_sanitized_test(${name})
    add_test(NAME fuzz.${name} COMMAND ${name} ${corpus} ${ARG_RUNS})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
  endif()
endfunction()

# The libFuzzer build lists its harnesses in <build>/fuzzers.tsv (name,
# binary, corpus folder; one a line) for scripts/fuzz, written once every
# folder has declared its own.
function(velmora_write_fuzzer_list)
  get_property(fuzzers GLOBAL PROPERTY VELMORA_FUZZERS)
  list(JOIN fuzzers "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.tsv CONTENT "${content}\n")
endfunction()
if(VELMORA_LIBFUZZER)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL velmora_write_fuzzer_list)
endif()

# velmora_benchmark(<name> SOURCES <file>... LIBS <target>... [HEAVY])
# Built with the project; scripts/bench times it beside its goals. The test
# command runs each once without timing (bench.smoke.<name>: it starts, every
# benchmark runs an iteration without error, and it leaves no process
# behind), so none rots. HEAVY: its smoke run keeps several cores busy (a
# browser), so it takes two of ctest's -j slots, as heavy tests do. Under AddressSanitizer a benchmark's own files
# compile uninstrumented (they still link the instrumented libraries): about
# half their time. ThreadSanitizer needs every file instrumented: it does not
# see the atomics of an uninstrumented file, and the linker may take that
# file's copy of a header's inline function (a shared pointer's release, a
# channel's push) for the whole program, so hand-overs between threads
# would show up as races that are none.
function(velmora_benchmark name)
  cmake_parse_arguments(ARG "HEAVY" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VELMORA_BENCHMARKS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  if(VELMORA_SANITIZE STREQUAL "address,undefined")
    target_compile_options(${name} PRIVATE -fno-sanitize=all)
  endif()
  add_test(NAME bench.smoke.${name}
    COMMAND ${VELMORA_TEST_RUNNER} ${CMAKE_SOURCE_DIR}/scripts/bench --smoke --no-build
      --build ${CMAKE_BINARY_DIR} --only ${name})
  set_tests_properties(bench.smoke.${name} PROPERTIES TIMEOUT 300 LABELS bench)
  if(ARG_HEAVY)
    set_tests_properties(bench.smoke.${name} PROPERTIES PROCESSORS 2)
  endif()
endfunction()
