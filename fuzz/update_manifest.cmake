# The release-manifest reader and evaluation under libFuzzer.
kivo_fuzz(update_manifest SOURCE ${CMAKE_CURRENT_LIST_DIR}/update_manifest.cpp DEPS kivo_updater
          CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/update_manifest)
