# The floors bench/desktop_footprint.sh compares the desktop with: bare GTK+WebKit programs built on
# the desktop's own web setup. Beside the desktop program, so that they load the same module.
if(KIVO_LINUX_BACKEND AND TARGET kivo_platform_linux)
  add_executable(kivo_webkit_floor ${CMAKE_SOURCE_DIR}/bench/webkit_floor.cpp)
  target_compile_options(kivo_webkit_floor PRIVATE ${KIVO_WARNINGS})
  target_link_libraries(kivo_webkit_floor PRIVATE kivo_platform_linux)
  set_target_properties(kivo_webkit_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  if(TARGET kivo-web-process)
    add_dependencies(kivo_webkit_floor kivo-web-process)
  endif()
endif()

# The benchmarks' process-tree meter (no timing in it: CPU accounting and wake-up counts only).
find_program(KIVO_PYTHON3 python3)
if(KIVO_PYTHON3)
  add_test(NAME bench_desktop_probe_meter COMMAND ${KIVO_PYTHON3} ${CMAKE_SOURCE_DIR}/bench/desktop_probe_test.py)
  set_tests_properties(bench_desktop_probe_meter PROPERTIES TIMEOUT ${KIVO_TEST_TIMEOUT})
endif()
