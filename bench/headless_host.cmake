kivo_bench(headless_host SOURCES ${CMAKE_SOURCE_DIR}/bench/headless_host.cpp DEPS kivo_platform)
