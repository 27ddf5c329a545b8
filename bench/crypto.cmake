# Our hashes and Ed25519 verification side by side with OpenSSL and libsodium on the same inputs.
find_package(OpenSSL QUIET)
pkg_check_modules(KIVO_BENCH_SODIUM QUIET IMPORTED_TARGET libsodium)
if(OpenSSL_FOUND AND KIVO_BENCH_SODIUM_FOUND)
  kivo_bench(crypto SOURCES ${CMAKE_CURRENT_LIST_DIR}/crypto_bench.cpp
             DEPS kivo_updater OpenSSL::Crypto PkgConfig::KIVO_BENCH_SODIUM)
endif()
