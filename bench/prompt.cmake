# The streaming engine against a bare libcurl line-splitting loop on the same loopback server, and
# preprocessing of long inputs.
pkg_check_modules(KIVO_BENCH_CURL QUIET IMPORTED_TARGET libcurl)
if(KIVO_BENCH_CURL_FOUND)
  kivo_bench(prompt SOURCES ${CMAKE_CURRENT_LIST_DIR}/prompt_bench.cpp
             ${CMAKE_SOURCE_DIR}/tests/unit/prompt/fake_chat_server.cpp
             DEPS kivo_prompt PkgConfig::KIVO_BENCH_CURL)
  if(TARGET bench_prompt)
    target_include_directories(bench_prompt PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  endif()
endif()
