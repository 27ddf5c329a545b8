kivo_bench(agent_bridge SOURCES ${CMAKE_SOURCE_DIR}/bench/agent_bridge.cpp DEPS kivo_companion)
