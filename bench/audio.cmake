# Sound: the cost of a key strike on the audio thread and of mixing one device period; on the
# linux backend, the time from a strike command to the first sounding output period.
kivo_bench(audio SOURCES ${CMAKE_SOURCE_DIR}/bench/audio_bench.cpp DEPS kivo_audio kivo_audio_sim)
if(TARGET bench_audio)
  target_include_directories(bench_audio PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit/audio)
endif()
if(TARGET kivo_audio_sdl)
  kivo_bench(audio_latency SOURCES ${CMAKE_SOURCE_DIR}/bench/audio_latency_bench.cpp DEPS kivo_audio kivo_audio_sdl)
  if(TARGET bench_audio_latency)
    target_include_directories(bench_audio_latency PRIVATE ${CMAKE_SOURCE_DIR}/tests/unit/audio)
  endif()
endif()
