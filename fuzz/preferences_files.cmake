# The preferences record and the credential vault readers under libFuzzer.
kivo_fuzz(preferences_files SOURCE ${CMAKE_CURRENT_LIST_DIR}/preferences_files.cpp DEPS kivo_settings
          CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/preferences_files)
