kivo_bench(companion SOURCES ${CMAKE_SOURCE_DIR}/bench/companion_bench.cpp DEPS kivo_app)
