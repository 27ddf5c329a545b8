# The strict JSON reader, the typed record decoder and the writer under libFuzzer.
kivo_fuzz(json_reader SOURCE ${CMAKE_CURRENT_LIST_DIR}/json_reader.cpp DEPS kivo_support
          CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/json_reader)
