kivo_fuzz(agent_bridge SOURCE ${CMAKE_SOURCE_DIR}/fuzz/agent_bridge.cpp DEPS kivo_companion
          CORPUS ${CMAKE_SOURCE_DIR}/fuzz/corpus/agent_bridge)
