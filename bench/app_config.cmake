kivo_bench(app_config SOURCES ${CMAKE_SOURCE_DIR}/bench/app_config.cpp
           DEPS kivo_app_assets kivo_asset_packer)
