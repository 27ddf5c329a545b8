// Throughput of our SHA-256, SHA-512, BLAKE2b-512 and Ed25519 verification next to OpenSSL's and
// libsodium's on the same inputs, followed by a table of ratios (ours / peer).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "comparison_report.hpp"
#include "updater/blake2b.hpp"
#include "updater/ed25519.hpp"
#include "support/sha256.hpp"
#include "updater/sha512.hpp"

namespace {

namespace mv = kivo::minisign_verify;

// Seeding with the size makes the bytes repeatable: each implementation of an algorithm gets the
// same data at a given size, and so does each program run. One generator draw is spent per byte,
// keeping its low 8 bits.
std::vector<std::uint8_t> input(std::size_t size) {
  std::mt19937_64 rng(size);
  std::vector<std::uint8_t> data(size);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

// Times one hash callable at the size given by the benchmark's argument. The input is built before
// the loop, so generating it is not timed.
template <class Hash>
void hash_bench(benchmark::State& state, Hash hash) {
  const auto data = input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // The digest is handed to DoNotOptimize because nothing else reads it, and the compiler could
    // otherwise drop the hashing.
    auto digest = hash(data);
    benchmark::DoNotOptimize(digest);
  }
  // This total becomes the bytes_per_second counter that RatioReporter::ReportRuns picks up;
  // without it the row would show a rate of 0.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// EVP_MD_fetch once, so the timing holds the hashing and not the algorithm lookup.
std::vector<std::uint8_t> openssl_hash(const char* name, const std::vector<std::uint8_t>& data) {
  static std::map<std::string, EVP_MD*> fetched;
  // md is a reference into the map, so the handle fetched on the first call for a name is stored
  // there and later calls only pay for the map lookup. The handles are kept until the process
  // ends.
  EVP_MD*& md = fetched[name];
  if (!md) md = EVP_MD_fetch(nullptr, name, nullptr);
  // The buffer keeps its full EVP_MAX_MD_SIZE length whatever the algorithm: for SHA-256 the
  // digest is the first 32 bytes and the rest stays zero.
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr);
  return out;
}

// One key pair, message and signature shared by the three verifiers, so they all check the same
// thing. The message initializer runs before the constructor body, which is why the body can sign
// it.
struct VerifyFixture {
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> signature{};
  std::vector<std::uint8_t> message = input(64);
  EVP_PKEY* openssl_key = nullptr;

  VerifyFixture() {
    std::array<std::uint8_t, 64> secret{};
    crypto_sign_keypair(public_key.data(), secret.data());
    // The length pointer may be null because an Ed25519 signature is always 64 bytes. The secret
    // key is needed only here and stays local to the constructor.
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret.data());
    openssl_key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size());
  }
};

// Built on the first call, not at program start, so libsodium has been initialized by main before
// the key pair is made.
const VerifyFixture& verify_fixture() {
  static const VerifyFixture fixture;
  return fixture;
}

template <class Verify>
void verify_bench(benchmark::State& state, Verify verify) {
  const VerifyFixture& f = verify_fixture();
  for (auto _ : state) {
    // A rejected signature marks the run as failed, and ReportRuns then leaves it out, so a
    // verifier that fails quickly can't show up as a fast one.
    if (!verify(f)) state.SkipWithError("signature did not verify");
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void register_all() {
  const std::vector<std::int64_t> sizes = {64, 1024, 64 * 1024, 1024 * 1024};
  // Registers three benchmarks for each size, named like "sha256/ours/1024" once the argument is
  // appended. ReportRuns takes these names apart, so their shape and the three implementation
  // names must stay in step with it and with Finalize.
  auto hashes = [&](const std::string& algo, auto ours, auto openssl, auto sodium) {
    for (const auto size : sizes) {
      // The callables are captured by value because the benchmarks run after register_all has
      // returned.
      benchmark::RegisterBenchmark((algo + "/ours").c_str(), [=](benchmark::State& s) { hash_bench(s, ours); })->Arg(size);
      benchmark::RegisterBenchmark((algo + "/openssl").c_str(), [=](benchmark::State& s) { hash_bench(s, openssl); })->Arg(size);
      benchmark::RegisterBenchmark((algo + "/libsodium").c_str(), [=](benchmark::State& s) { hash_bench(s, sodium); })->Arg(size);
    }
  };
  using Bytes = std::vector<std::uint8_t>;
  hashes(
      "sha256", [](const Bytes& d) { return kivo::support::sha256(d); }, [](const Bytes& d) { return openssl_hash("SHA256", d); },
      [](const Bytes& d) {
        std::array<std::uint8_t, crypto_hash_sha256_BYTES> out;
        crypto_hash_sha256(out.data(), d.data(), d.size());
        return out;
      });
  hashes(
      "sha512", [](const Bytes& d) { return mv::sha512_chunks({mv::ByteView(d)}); },
      [](const Bytes& d) { return openssl_hash("SHA512", d); },
      [](const Bytes& d) {
        std::array<std::uint8_t, crypto_hash_sha512_BYTES> out;
        crypto_hash_sha512(out.data(), d.data(), d.size());
        return out;
      });
  hashes(
      "blake2b512", [](const Bytes& d) { return mv::blake2b_512(d); },
      [](const Bytes& d) { return openssl_hash("BLAKE2B-512", d); },
      [](const Bytes& d) {
        std::array<std::uint8_t, 64> out;
        // A 64-byte output and no key make this plain BLAKE2b-512, the same function as the other
        // two.
        crypto_generichash(out.data(), out.size(), d.data(), d.size(), nullptr, 0);
        return out;
      });

  // The argument 64 is not read by the benchmark; it repeats the message size and gives the name
  // its third part, without which ReportRuns would skip the run.
  benchmark::RegisterBenchmark("ed25519_verify/ours", [](benchmark::State& s) {
    verify_bench(s, [](const VerifyFixture& f) { return mv::verify_ed25519(f.public_key, f.message, f.signature).ok(); });
  })->Arg(64);
  benchmark::RegisterBenchmark("ed25519_verify/openssl", [](benchmark::State& s) {
    verify_bench(s, [](const VerifyFixture& f) {
      EVP_MD_CTX* ctx = EVP_MD_CTX_new();
      // The digest type is null because Ed25519 does its own hashing. Both calls report success as
      // exactly 1 and failures as 0 or a negative number, hence the comparison. The context is
      // created for each verification, so its set-up is part of the time.
      const bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, f.openssl_key) == 1 &&
                      EVP_DigestVerify(ctx, f.signature.data(), f.signature.size(), f.message.data(), f.message.size()) == 1;
      EVP_MD_CTX_free(ctx);
      return ok;
    });
  })->Arg(64);
  benchmark::RegisterBenchmark("ed25519_verify/libsodium", [](benchmark::State& s) {
    verify_bench(s, [](const VerifyFixture& f) {
      return crypto_sign_verify_detached(f.signature.data(), f.message.data(), f.message.size(), f.public_key.data()) == 0;
    });
  })->Arg(64);
}

// Prints every run like the console reporter, then "ours / peer" for each algorithm and size.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(kivo::bench::console_options()) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      const std::string name = run.benchmark_name();
      // "sha256/ours/1024" has its slashes at 6 and 11, giving the group {"sha256", 1024} and the
      // implementation "ours". std::stol stops at the first non-digit, so a suffix after the size
      // does no harm.
      const auto first = name.find('/');
      const auto second = name.find('/', first + 1);
      if (first == std::string::npos || second == std::string::npos) continue;
      const Group group{name.substr(0, first), std::stol(name.substr(second + 1))};
      const std::string impl = name.substr(first + 1, second - first - 1);
      double rate = 0;
      // Hash runs set only the bytes counter and verify runs only the items counter, so at most
      // one of these applies. A repeated run of the same name overwrites the earlier rate.
      if (auto it = run.counters.find("bytes_per_second"); it != run.counters.end()) rate = it->second.value;
      if (auto it = run.counters.find("items_per_second"); it != run.counters.end()) rate = it->second.value;
      rates_[group][impl] = rate;
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n%-26s %14s %14s %14s %10s %10s\n", "benchmark", "ours", "openssl", "libsodium", "/openssl", "/libsodium");
    for (const auto& [group, by_impl] : rates_) {
      const bool hashing = group.first.rfind("ed25519", 0) != 0;
      const std::string label = group.first + "/" + std::to_string(group.second);
      // Only the printed rates are scaled; the ratios use the raw ones. As these are rates and not
      // times, a ratio above 1 means ours is faster: 400 against 800 MiB/s prints 0.50.
      const double scale = hashing ? 1.0 / (1024 * 1024) : 1.0;
      const char* unit = hashing ? "MiB/s" : "op/s";
      // Init-capture: clang 14 cannot capture a structured binding.
      auto get = [&rates = by_impl](const char* impl) {
        const auto it = rates.find(impl);
        // An implementation without a result, for example one left out by a filter, counts as 0,
        // and the guards below then print a ratio of 0.00 instead of dividing by zero.
        return it == rates.end() ? 0.0 : it->second;
      };
      const double ours = get("ours"), openssl = get("openssl"), sodium = get("libsodium");
      std::printf("%-26s %8.1f %-5s %8.1f %-5s %8.1f %-5s %10.2f %10.2f\n", label.c_str(), ours * scale, unit,
                  openssl * scale, unit, sodium * scale, unit, openssl > 0 ? ours / openssl : 0.0,
                  sodium > 0 ? ours / sodium : 0.0);
    }
  }

 private:
  using Group = std::pair<std::string, long>;  // algorithm, input size
  // The size is kept as a number so that rows sort by value, 1024 before 65536.
  std::map<Group, std::map<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  // sodium_init returns 1 when the library is already initialized, so only a negative value is a
  // failure.
  if (sodium_init() < 0) return 1;
  register_all();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
