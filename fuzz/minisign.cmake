# The minisign key and signature parsers and the strict Base64 decoder under libFuzzer.
kivo_fuzz(minisign SOURCE ${CMAKE_CURRENT_LIST_DIR}/minisign.cpp DEPS kivo_updater
          CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/minisign)
