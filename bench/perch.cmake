# Full perch detection and the cached-composer fast path on a 5,000-node simulated tree where every
# Accessibility request costs 1 ms: requests made and time used against the probe budgets.
kivo_bench(perch SOURCES ${CMAKE_CURRENT_LIST_DIR}/perch_detection_bench.cpp DEPS kivo_perch)
if(TARGET bench_perch)
  target_include_directories(bench_perch PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
