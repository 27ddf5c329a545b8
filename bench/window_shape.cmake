if(KIVO_LINUX_BACKEND AND TARGET kivo_platform_linux)
  kivo_bench(window_shape SOURCES ${CMAKE_SOURCE_DIR}/bench/window_shape_bench.cpp DEPS kivo_platform_linux)
endif()
