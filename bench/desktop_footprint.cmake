# The bare GTK+WebKit window that bench/desktop_footprint.sh measures as the desktop's floor.
if(KIVO_LINUX_BACKEND)
  pkg_check_modules(KIVO_FLOOR IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
  if(KIVO_FLOOR_FOUND)
    add_executable(kivo_webkit_floor ${CMAKE_SOURCE_DIR}/bench/webkit_floor.cpp)
    target_link_libraries(kivo_webkit_floor PRIVATE PkgConfig::KIVO_FLOOR)
  endif()
endif()
