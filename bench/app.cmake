kivo_bench(app SOURCES ${CMAKE_SOURCE_DIR}/bench/app_bench.cpp DEPS kivo_app)
