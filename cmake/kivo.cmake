# Shared build helpers. Each folder under src/ declares its library with kivo_library(); each folder
# under tests/unit/ its test program with kivo_test(); bench/ uses kivo_bench(); fuzz/ kivo_fuzz().
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark QUIET)
find_package(nlohmann_json REQUIRED)
include(GoogleTest)

# Seconds a test may run before CTest stops it and fails it by name, unless it sets its own (make
# test-native gives the same default to any test registered without one).
set(KIVO_TEST_TIMEOUT 300)

set(KIVO_WARNINGS -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
if(KIVO_WERROR)
  list(APPEND KIVO_WARNINGS -Werror)
endif()

# kivo_library(<name> [SOURCES files...] [GLOB patterns...] [DEPS targets...])
# Builds the static library kivo_<name>; without SOURCES/GLOB it takes src/<name>/*.cpp.
function(kivo_library name)
  cmake_parse_arguments(K "" "" "SOURCES;GLOB;DEPS" ${ARGN})
  set(srcs ${K_SOURCES})
  if(K_GLOB)
    file(GLOB globbed CONFIGURE_DEPENDS ${K_GLOB})
    list(APPEND srcs ${globbed})
  endif()
  if(NOT srcs)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(kivo_${name} STATIC ${srcs})
  target_include_directories(kivo_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(kivo_${name} PRIVATE ${KIVO_WARNINGS})
  target_link_libraries(kivo_${name} PUBLIC Threads::Threads nlohmann_json::nlohmann_json ${K_DEPS})
endfunction()

# kivo_test(<area> [DEPS targets...] [SOURCES files...])
# Builds test_<area> from tests/unit/<area>/*.cpp with GoogleTest and registers its cases with CTest.
function(kivo_test area)
  cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
  set(srcs ${K_SOURCES})
  if(NOT srcs)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(test_${area} ${srcs} ${CMAKE_SOURCE_DIR}/tests/test_environment.cpp)
  target_include_directories(test_${area} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(test_${area} PRIVATE ${KIVO_WARNINGS})
  target_link_libraries(test_${area} PRIVATE ${K_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  # The environment comes from tests/test_environment.cpp: a list given to test discovery would be
  # split apart on its way.
  target_compile_definitions(test_${area} PRIVATE KIVO_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             KIVO_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # A case that hangs fails by its name instead of holding the run; listing the cases gets a bound
  # a loaded machine meets.
  gtest_discover_tests(test_${area} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT ${KIVO_TEST_TIMEOUT})
endfunction()

# kivo_bench(<name> SOURCES files... [DEPS targets...]): a Google Benchmark program bench_<name>.
function(kivo_bench name)
  cmake_parse_arguments(K "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(bench_${name} ${K_SOURCES})
  target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench)
  target_link_libraries(bench_${name} PRIVATE ${K_DEPS} benchmark::benchmark Threads::Threads)
endfunction()

# kivo_fuzz(<name> SOURCE file DEPS targets... CORPUS dir)
# Always builds replay_<name>, which runs every corpus file through the target as a CTest test;
# with KIVO_FUZZ=ON and clang it also builds the libFuzzer binary fuzz_<name> (all of them: the
# target fuzz_targets).
function(kivo_fuzz name)
  cmake_parse_arguments(K "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  add_executable(replay_${name} ${K_SOURCE} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_include_directories(replay_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(replay_${name} PRIVATE ${K_DEPS})
  add_test(NAME fuzz_corpus_${name} COMMAND replay_${name} ${K_CORPUS})
  set_tests_properties(fuzz_corpus_${name} PROPERTIES TIMEOUT ${KIVO_TEST_TIMEOUT})
  if(KIVO_FUZZ)
    add_executable(fuzz_${name} ${K_SOURCE})
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer,address)
    target_link_libraries(fuzz_${name} PRIVATE ${K_DEPS})
    set_property(GLOBAL APPEND PROPERTY KIVO_FUZZ_TARGETS fuzz_${name})
  endif()
endfunction()

# The fuzz build compiles every library with coverage and AddressSanitizer, so a fuzz target sees
# (and the sanitizer checks) all the code it links, not only its own file.
if(KIVO_FUZZ)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=fuzzer-no-link,address>
                      $<$<COMPILE_LANGUAGE:C,CXX>:-fno-omit-frame-pointer>)
  add_link_options(-fsanitize=address)
endif()

# kivo_embed(<target> <symbol> <file>): links <file>'s bytes into <target> with .incbin (no hex arrays).
# Read them in C++ with KIVO_EMBED_DECLARE(<symbol>) and kivo_embedded_<symbol>() from support/embed.hpp. The file may be generated:
# pass DEPENDS <target-or-file> so it exists before the assembler runs.
function(kivo_embed target symbol file)
  cmake_parse_arguments(K "" "" "DEPENDS" ${ARGN})
  set(asm ${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S)
  file(WRITE ${asm}.in
    "    .section .rodata.kivo_embed_${symbol},\"a\"\n"
    "    .global kivo_embed_${symbol}_begin\n"
    "    .global kivo_embed_${symbol}_end\n"
    "    .balign 16\n"
    "kivo_embed_${symbol}_begin:\n"
    "    .incbin \"${file}\"\n"
    "kivo_embed_${symbol}_end:\n"
    "    .byte 0\n"
    "    .section .note.GNU-stack,\"\",@progbits\n")
  configure_file(${asm}.in ${asm} COPYONLY)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS "${file}")
  target_sources(${target} PRIVATE ${asm})
  if(K_DEPENDS)
    add_dependencies(${target} ${K_DEPENDS})
  endif()
endfunction()
