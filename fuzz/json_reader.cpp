// Any bytes: the reader either fails with a positioned error or gives a value that the writer
// prints and the reader reads back to the same value; decoding a record never escapes an exception.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/json.hpp"

namespace {

struct Sample {
  std::string name;
  std::optional<std::uint8_t> level;
  std::vector<double> values;
  bool flag = false;
};

}  // namespace

template <>
struct kivo::json::Codec<Sample> : kivo::json::Record<Sample> {
  static constexpr std::string_view name = "Sample";
  static constexpr auto fields =
      std::make_tuple(field("name", &Sample::name), field("level", &Sample::level).alias("lvl"),
                      field("values", &Sample::values).defaulted(), field("flag", &Sample::flag).defaulted());
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = kivo::json::parse(text);
  if (!parsed.ok()) {
    if (!parsed.error().position) std::abort();
  } else {
    std::string written = kivo::json::write(*parsed);
    auto again = kivo::json::parse(written);
    if (!again.ok() || kivo::json::write(*again) != written) std::abort();
    (void)kivo::json::write_pretty(*parsed);
  }
  (void)kivo::json::read<Sample>(text);
  return 0;
}
