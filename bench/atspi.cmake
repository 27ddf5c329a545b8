# Finding the focused editable element through AT-SPI in a GTK application: requests and time
# against the probe budgets. Needs an X server and an accessibility bus, so atspi_focus.sh runs it.
if(TARGET kivo_platform_linux AND TARGET kivo_atspi_test_app)
  add_executable(atspi_focus_probe ${CMAKE_CURRENT_LIST_DIR}/atspi_focus_probe.cpp)
  target_compile_options(atspi_focus_probe PRIVATE ${KIVO_WARNINGS})
  target_link_libraries(atspi_focus_probe PRIVATE kivo_platform_linux kivo_perch kivo_platform)
  target_include_directories(atspi_focus_probe PRIVATE ${CMAKE_SOURCE_DIR}/tests)
endif()
