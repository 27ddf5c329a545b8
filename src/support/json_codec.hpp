/*
 * Converts between C++ types and JSON values, choosing the code for each type at compile time.
 * Reading goes from text through parse() to a Value, then down through nested Codec<T>::decode
 * calls; writing builds a Value through Codec<T>::encode and hands it to the writer. Records and
 * enums only supply tables, which the Record and Enum bases walk in both directions. Decoders
 * report failure by throwing DecodeError from any depth, and the decode() and read() functions at
 * the end turn it into a Result. A decoded type has to be default-constructible, because a value
 * is made first and then filled.
 */
#pragma once
// Typed JSON decoding and encoding. Each type has a Codec<T> with
//   static void decode(const Value&, T&)   (throws DecodeError)
//   static Value encode(const T&)
//   static std::string expected()          (how type errors name it: "a boolean", "u32", ...)
// Records and enums are declared once and serve both directions:
//
//   template <> struct kivo::json::Codec<Asset> : kivo::json::Record<Asset> {
//     static constexpr std::string_view name = "PlatformAsset";
//     static constexpr auto fields = std::make_tuple(
//         kivo::json::field("url", &Asset::url),
//         kivo::json::field("fallback_urls", &Asset::fallback_urls).alias("fallbackUrls").defaulted());
//   };
//   template <> struct kivo::json::Codec<Channel> : kivo::json::Enum<Channel> {
//     static constexpr std::string_view name = "ReleaseChannel";
//     static constexpr std::array variants{std::pair{Channel::Stable, std::string_view("stable")}, ...};
//   };
//
// A record reads from its object form (unknown keys skipped, a field given twice, also under its
// alias, rejected) or its array form (values in field order, trailing non-required ones optional).
// Fields of std::optional type and fields marked defaulted() may be missing; the others are required.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/json_error.hpp"
#include "support/json_reader.hpp"
#include "support/json_value.hpp"
#include "support/json_writer.hpp"

namespace kivo::json {

// Left undefined, so using a type that has no codec fails to compile. The second parameter is
// there for the enable_if specializations below.
template <class T, class = void>
struct Codec;

// ---- primitives -------------------------------------------------------------------------------

template <>
struct Codec<Value> {
  static void decode(const Value& v, Value& out) { out = v; }
  static Value encode(const Value& v) { return v; }
  static std::string expected() { return "any valid JSON value"; }
};

template <>
struct Codec<bool> {
  static void decode(const Value& v, bool& out) {
    if (!v.is_bool()) throw_invalid_type(v, expected());
    out = v.as_bool();
  }
  static Value encode(bool b) { return Value(b); }
  static std::string expected() { return "a boolean"; }
};

template <>
struct Codec<std::string> {
  static void decode(const Value& v, std::string& out) {
    if (!v.is_string()) throw_invalid_type(v, expected());
    out = v.as_string();
  }
  static Value encode(const std::string& s) { return Value(s); }
  static std::string expected() { return "a string"; }
};

// Accepts both integer kinds, as long as the number fits I. For std::uint8_t, 255 is decoded, 256
// and -1 are invalid values with "u8" as the expected text, and a floating point value is an
// invalid type.
template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>>> {
  static void decode(const Value& v, I& out) {
    if (v.kind() == Value::Kind::Int) {
      std::int64_t x = v.as_i64();
      if constexpr (std::is_unsigned_v<I>) {
        // The sign has to be tested before the cast: for a 64-bit I, -1 would turn into the
        // maximum and pass.
        if (x < 0 || static_cast<std::uint64_t>(x) > std::numeric_limits<I>::max()) throw_invalid_value(v, expected());
      } else {
        if (x < std::numeric_limits<I>::min() || x > std::numeric_limits<I>::max()) throw_invalid_value(v, expected());
      }
      out = static_cast<I>(x);
    } else if (v.kind() == Value::Kind::Uint) {
      std::uint64_t x = v.as_u64();
      if (x > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) throw_invalid_value(v, expected());
      out = static_cast<I>(x);
    } else {
      throw_invalid_type(v, expected());
    }
  }
  static Value encode(I x) {
    if constexpr (std::is_unsigned_v<I>)
      return Value(static_cast<unsigned long long>(x));
    else
      return Value(static_cast<long long>(x));
  }
  // Named by width, so types of the same size and signedness share one text: "i32" for a four-byte
  // signed integer.
  static std::string expected() {
    return std::string(std::is_unsigned_v<I> ? "u" : "i") + std::to_string(sizeof(I) * 8);
  }
};

template <class F>
struct Codec<F, std::enable_if_t<std::is_floating_point_v<F>>> {
  // Integers are accepted too. Narrowing to float may round, and no range is checked.
  static void decode(const Value& v, F& out) {
    if (!v.is_number()) throw_invalid_type(v, expected());
    out = static_cast<F>(v.as_double());
  }
  static Value encode(F x) {
    if constexpr (std::is_same_v<F, float>)
      return Value(x);
    else
      return Value(static_cast<double>(x));
  }
  static std::string expected() { return sizeof(F) == 4 ? "f32" : "f64"; }
};

// ---- containers -------------------------------------------------------------------------------

template <class T>
struct Codec<std::optional<T>> {
  // Null clears the target; anything else must satisfy T's own codec, whose error is the one
  // reported. A missing key never gets here: Record deals with it by leaving the field at its
  // default.
  static void decode(const Value& v, std::optional<T>& out) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    T inner{};
    Codec<T>::decode(v, inner);
    out = std::move(inner);
  }
  static Value encode(const std::optional<T>& o) { return o ? Codec<T>::encode(*o) : Value(); }
  static std::string expected() { return "option"; }
};

template <class T>
struct Codec<std::vector<T>> {
  static void decode(const Value& v, std::vector<T>& out) {
    if (!v.is_array()) throw_invalid_type(v, expected());
    // Filled apart from `out`, so an element that throws leaves the caller's vector as it was.
    std::vector<T> items;
    items.reserve(v.as_array().size());
    for (const Value& e : v.as_array()) {
      T item{};
      Codec<T>::decode(e, item);
      items.push_back(std::move(item));
    }
    out = std::move(items);
  }
  static Value encode(const std::vector<T>& items) {
    Value::Array a;
    a.reserve(items.size());
    for (const T& e : items) a.push_back(Codec<T>::encode(e));
    return Value(std::move(a));
  }
  static std::string expected() { return "a sequence"; }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  // A key given twice keeps the later entry.
  static void decode(const Value& v, std::map<std::string, T>& out) {
    if (!v.is_object()) throw_invalid_type(v, expected());
    std::map<std::string, T> m;
    for (const Member& mem : v.as_object()) {
      T item{};
      Codec<T>::decode(mem.value, item);
      m[mem.key] = std::move(item);
    }
    out = std::move(m);
  }
  // Members come out in key order, whatever order they were read in. The 0 is the key's offset,
  // which has no meaning for a value not read from a text.
  static Value encode(const std::map<std::string, T>& m) {
    Value::Object o;
    for (const auto& [k, e] : m) o.push_back(Member{k, Codec<T>::encode(e), 0});
    return Value(std::move(o));
  }
  static std::string expected() { return "a map"; }
};

// ---- records ----------------------------------------------------------------------------------

template <class T, class M>
struct Field {
  std::string_view name;
  M T::*member;
  std::string_view alias_name{};
  // When false, a missing key or a short array leaves the field at its default.
  bool required = true;
  // Only looked at when encoding, and only for std::optional members; on other members it has no
  // effect.
  bool skip_none = false;

  // A second key that fills the same field.
  constexpr Field alias(std::string_view a) const {
    Field f = *this;
    f.alias_name = a;
    return f;
  }
  // May be missing; keeps the default-constructed record's value.
  constexpr Field defaulted() const {
    Field f = *this;
    f.required = false;
    return f;
  }
  // An empty optional is left out when writing instead of written as null.
  constexpr Field skip_if_none() const {
    Field f = *this;
    f.skip_none = true;
    return f;
  }
  // The test for an empty alias matters: without it the key "" would match every field that has no
  // alias.
  constexpr bool matches(std::string_view key) const {
    return key == name || (!alias_name.empty() && key == alias_name);
  }
};

template <class M>
struct is_optional : std::false_type {};
template <class M>
struct is_optional<std::optional<M>> : std::true_type {};

// Derives `required` from the member's type, so optional members need no defaulted().
template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
  return Field<T, M>{name, member, {}, !is_optional<M>::value, false};
}

// Base of record codecs; Derived is Codec<T> with `name` and `fields`.
template <class T>
struct Record {
  static std::string expected() { return "struct " + std::string(Codec<T>::name); }

  // Fills a fresh T from either form and moves it to `out` only at the end, so a throw leaves
  // `out` untouched. In the object form members are matched to fields by key, then fields not seen
  // are checked; in the array form the index alone decides, and names and aliases play no part.
  static void decode(const Value& v, T& out) {
    constexpr auto& fields = Codec<T>::fields;
    constexpr std::size_t n = std::tuple_size_v<std::decay_t<decltype(fields)>>;
    // Fields that are not given keep the values T's own initializers set here.
    T result{};
    // One flag per field, not per key, so a name and its alias count as the same field.
    std::array<bool, n> seen{};
    if (v.is_object()) {
      for (const Member& mem : v.as_object()) {
        bool matched = false;
        for_each_field(fields, [&](const auto& f, std::size_t i) {
          // The fold over the fields cannot be left early, so `matched` turns the remaining calls
          // into no-ops and the first matching field takes the key. A key that matches none is
          // skipped.
          if (matched || !f.matches(mem.key)) return;
          matched = true;
          // Reports the field's main name even when the repeat used the alias, at the place where
          // the second key ends.
          if (seen[i]) throw_duplicate_field(f.name, mem.key_end);
          seen[i] = true;
          decode_member(mem.value, result.*(f.member));
        });
      }
      // Runs after all members are read, since they may come in any order. With several missing,
      // the first in field order is named, at the end of the object.
      for_each_field(fields, [&](const auto& f, std::size_t i) {
        if (!seen[i] && f.required) throw_missing_field(f.name, v.end_offset());
      });
    } else if (v.is_array()) {
      const auto& items = v.as_array();
      // With two fields, the first required and the second defaulted, [1] is accepted, [] fails
      // with "invalid length 0, expected struct X with 2 elements", and [1,2,3] fails here with
      // length 3.
      if (items.size() > n) throw_invalid_length(items.size(), "fewer elements in array", v.end_offset());
      for_each_field(fields, [&](const auto& f, std::size_t i) {
        if (i < items.size()) {
          decode_member(items[i], result.*(f.member));
        } else if (f.required) {
          throw_invalid_length(items.size(),
                               "struct " + std::string(Codec<T>::name) + " with " + std::to_string(n) + " elements",
                               v.end_offset());
        }
      });
    } else {
      throw_invalid_type(v, expected());
    }
    out = std::move(result);
  }

  // Always writes the object form, under main names and in field order; aliases are for reading
  // only. Defaulted fields are written even when they hold their default.
  static Value encode(const T& value) {
    Value::Object o;
    for_each_field(Codec<T>::fields, [&](const auto& f, std::size_t) {
      const auto& m = value.*(f.member);
      using M = std::decay_t<decltype(m)>;
      if constexpr (is_optional<M>::value) {
        // Returns from the lambda, so only this field is left out. Without skip_none an empty
        // optional is written as null.
        if (f.skip_none && !m.has_value()) return;
      }
      o.push_back(Member{std::string(f.name), Codec<M>::encode(m), 0});
    });
    return Value(std::move(o));
  }

 private:
  // Deduces M from the member, which picks the codec for that field's type.
  template <class M>
  static void decode_member(const Value& v, M& target) {
    Codec<M>::decode(v, target);
  }

  // The comma fold calls fn from left to right, so fields are visited in the order of the tuple.
  // Errors and output depend on that order.
  template <class Tuple, class Fn, std::size_t... I>
  static void for_each_impl(const Tuple& t, Fn&& fn, std::index_sequence<I...>) {
    (fn(std::get<I>(t), I), ...);
  }
  template <class Tuple, class Fn>
  static void for_each_field(const Tuple& t, Fn&& fn) {
    for_each_impl(t, fn, std::make_index_sequence<std::tuple_size_v<Tuple>>{});
  }
};

// ---- enums written as strings ---------------------------------------------------------------

template <class E>
struct Enum {
  static std::string expected() { return "enum " + std::string(Codec<E>::name); }

  // "one of `stable`, `beta`"
  static std::string variant_list() {
    std::string s = "one of ";
    bool first = true;
    for (const auto& [value, text] : Codec<E>::variants) {
      if (!first) s += ", ";
      first = false;
      s += "`" + std::string(text) + "`";
    }
    return s;
  }

  static std::optional<E> from_name(std::string_view name) {
    for (const auto& [value, text] : Codec<E>::variants)
      if (text == name) return value;
    return std::nullopt;
  }

  // Each enumerator that may be encoded needs an entry in `variants`: for one that is not listed
  // the text is empty.
  static std::string_view to_name(E e) {
    for (const auto& [value, text] : Codec<E>::variants)
      if (value == e) return text;
    return {};
  }

  // Names are compared exactly, including case. A non-string is a type error, while an unlisted
  // string is an unknown variant with the accepted names spelled out.
  static void decode(const Value& v, E& out) {
    if (!v.is_string()) throw_invalid_type(v, expected());
    auto found = from_name(v.as_string());
    if (!found) throw_unknown_variant(v, variant_list());
    out = *found;
  }
  static Value encode(E e) { return Value(std::string(to_name(e))); }
};

// ---- entry points -----------------------------------------------------------------------------

// Decodes a value already in memory; errors carry no position.
template <class T>
Result<T> decode(const Value& v) {
  // Only DecodeError becomes a failure; other exceptions, such as a failed allocation, pass
  // through to the caller.
  try {
    T out{};
    Codec<T>::decode(v, out);
    return out;
  } catch (const DecodeError& e) {
    return support::Failure<Error>{Error{e.what(), std::nullopt}};
  }
}

// Reads a document into T; every error names the line and column where reading stopped.
template <class T>
Result<T> read(std::string_view text) {
  // Syntax errors come back from parse() with their position already worked out; only decoding
  // errors need it done below.
  auto parsed = parse(text);
  if (!parsed) return support::Failure<Error>{parsed.error()};
  try {
    T out{};
    Codec<T>::decode(*parsed, out);
    return out;
  } catch (const DecodeError& e) {
    // e.at() is a byte offset into this same `text`, recorded by the reader in the values, so it
    // must not be resolved against another string.
    return support::Failure<Error>{Error{e.what(), position_of(text, e.at())}};
  }
}

template <class T>
Value encode(const T& value) {
  return Codec<T>::encode(value);
}

template <class T>
std::string to_string(const T& value) {
  return write(encode(value));
}

template <class T>
std::string to_string_pretty(const T& value) {
  return write_pretty(encode(value));
}

}  // namespace kivo::json
