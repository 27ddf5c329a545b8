# The magic optimizer's secret screen on any text: no crash, no read past the text, and the same
# answer for the same text.
kivo_fuzz(secret_screen SOURCE ${CMAKE_CURRENT_LIST_DIR}/secret_screen.cpp DEPS kivo_magic
          CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/secret_screen)
