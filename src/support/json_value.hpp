#pragma once
// The program's JSON value. Objects keep their members in insertion order and may hold the same key
// twice (the strict reader keeps what the document said so that record decoding can reject
// duplicates); integers and floats stay apart, and a float remembers whether it is single precision
// so the writer can print 0.42f as 0.42.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kivo::json {

struct Member;

// Byte offset just past a value in the document it was read from (0 for built values); used to
// report "line L column C" in errors.
using Offset = std::size_t;

struct Float {
  double value = 0.0;
  bool single = false;  // printed with float precision
  bool operator==(const Float&) const = default;
};

class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;
  enum class Kind { Null, Bool, Int, Uint, Float, String, Array, Object };

  // These and push_back are defined below Member: clang instantiates the variant's special members
  // where they are defined, and Member must be complete by then.
  Value();
  Value(std::nullptr_t);
  Value(bool b);
  Value(int v);
  Value(long v);
  Value(long long v);
  Value(unsigned v);
  Value(unsigned long v);
  Value(unsigned long long v);
  Value(double v);
  Value(float v);
  Value(Float f);
  Value(const char* s);
  Value(std::string s);
  Value(std::string_view s);
  Value(Array a);
  Value(Object o);

  static Value array(std::initializer_list<Value> items = {});
  // object({{"a", 1}, {"b", "x"}}) keeps the given order.
  static Value object(std::initializer_list<std::pair<std::string_view, Value>> members = {});

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_int() const { return kind() == Kind::Int || kind() == Kind::Uint; }
  bool is_float() const { return kind() == Kind::Float; }
  bool is_number() const { return is_int() || is_float(); }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Accessors; calling one on the wrong kind throws std::bad_variant_access.
  // Integers that fit i64 are always stored as Int; Uint holds only values above INT64_MAX.
  bool as_bool() const { return std::get<bool>(data_); }
  std::int64_t as_i64() const { return std::get<std::int64_t>(data_); }
  std::uint64_t as_u64() const;  // Int (non-negative) or Uint
  Float as_float() const { return std::get<Float>(data_); }
  double as_double() const;  // any number
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Last member with this key (JSON maps keep the later entry), or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Appends a member (objects) without looking for an existing key.
  Value& push(std::string key, Value v);
  // Replaces the value of an existing key or appends it.
  Value& set(std::string_view key, Value v);
  void push_back(Value v);

  // Where the value ended in the source document (set by the reader).
  Offset end_offset() const { return end_; }
  void set_end_offset(Offset o) { end_ = o; }

  bool operator==(const Value& other) const;

 private:
  void set_unsigned(unsigned long long v);
  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, Float, std::string, Array, Object>
      data_;
  Offset end_ = 0;
};

struct Member {
  std::string key;
  Value value;
  Offset key_end = 0;  // offset just past the key's closing quote
  bool operator==(const Member& o) const { return key == o.key && value == o.value; }
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : data_(b) {}
inline Value::Value(int v) : data_(std::int64_t{v}) {}
inline Value::Value(long v) : data_(std::int64_t{v}) {}
inline Value::Value(long long v) : data_(std::int64_t{v}) {}
inline Value::Value(unsigned v) : data_(std::int64_t{v}) {}
inline Value::Value(unsigned long v) { set_unsigned(v); }
inline Value::Value(unsigned long long v) { set_unsigned(v); }
inline Value::Value(double v) : data_(Float{v, false}) {}
inline Value::Value(float v) : data_(Float{static_cast<double>(v), true}) {}
inline Value::Value(Float f) : data_(f) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(std::string s) : data_(std::move(s)) {}
inline Value::Value(std::string_view s) : data_(std::string(s)) {}
inline Value::Value(Array a) : data_(std::move(a)) {}
inline Value::Value(Object o) : data_(std::move(o)) {}
inline void Value::push_back(Value v) { as_array().push_back(std::move(v)); }

}  // namespace kivo::json
