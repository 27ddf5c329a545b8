# The headless host's HTTP parser, guards and routes under libFuzzer.
kivo_fuzz(headless_host SOURCE ${CMAKE_CURRENT_LIST_DIR}/headless_host.cpp DEPS kivo_platform
          CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/headless_host)
