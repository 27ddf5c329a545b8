/*
 * Builds, searches, edits and compares JSON values, where the last of several equal keys is the
 * one that counts and each integer has a single stored form.
 */
#include "support/json_value.hpp"

namespace kivo::json {

Value Value::array(std::initializer_list<Value> items) { return Value(Array(items)); }

Value Value::object(std::initializer_list<std::pair<std::string_view, Value>> members) {
  Object o;
  o.reserve(members.size());
  for (const auto& [k, v] : members) o.push_back(Member{std::string(k), v, 0});
  return Value(std::move(o));
}

// Values up to INT64_MAX go in as Int, so 5u and 5 compare equal; 9223372036854775808 is the first
// kept as Uint.
void Value::set_unsigned(unsigned long long v) {
  if (v <= static_cast<unsigned long long>(INT64_MAX))
    data_ = static_cast<std::int64_t>(v);
  else
    data_ = static_cast<std::uint64_t>(v);
}

std::uint64_t Value::as_u64() const {
  if (kind() == Kind::Int) {
    if (as_i64() < 0) throw std::bad_variant_access();
    return static_cast<std::uint64_t>(as_i64());
  }
  return std::get<std::uint64_t>(data_);
}

double Value::as_double() const {
  switch (kind()) {
    case Kind::Int: return static_cast<double>(as_i64());
    case Kind::Uint: return static_cast<double>(as_u64());
    default: return as_float().value;
  }
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const auto& o = as_object();
  for (auto it = o.rbegin(); it != o.rend(); ++it)
    if (it->key == key) return &it->value;
  return nullptr;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value&>(*this).find(key));
}

// The returned reference points into the member vector, so a later push that reallocates leaves it
// dangling.
Value& Value::push(std::string key, Value v) {
  auto& o = as_object();
  o.push_back(Member{std::move(key), std::move(v), 0});
  return o.back().value;
}

// With duplicate keys only the last is replaced; earlier ones stay and are still written out.
Value& Value::set(std::string_view key, Value v) {
  if (Value* existing = find(key)) {
    *existing = std::move(v);
    return *existing;
  }
  return push(std::string(key), std::move(v));
}

// Two floats compare without `single`, at any nesting level, so 0.5f equals 0.5; Int 1 and Float
// 1.0 differ.
bool Value::operator==(const Value& other) const {
  if (kind() == Kind::Float && other.kind() == Kind::Float) return as_float().value == other.as_float().value;
  return data_ == other.data_;
}

}  // namespace kivo::json
