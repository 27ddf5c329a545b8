# The update archive's member reader under libFuzzer.
kivo_fuzz(tar_members SOURCE ${CMAKE_CURRENT_LIST_DIR}/tar_members.cpp DEPS kivo_updater
          CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/tar_members)
