kivo_bench(perch_loop SOURCES ${CMAKE_SOURCE_DIR}/bench/perch_loop_bench.cpp DEPS kivo_app)
