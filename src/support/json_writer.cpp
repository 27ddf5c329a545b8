/*
 * Turns a JSON value into text by appending to one output string, in a recursive walk that
 * branches on the kind. Compact and pretty output share that walk and differ only in line breaks,
 * indentation and the space after a colon. Numbers are laid out from their shortest digits and an
 * exponent, and keys are escaped the same way as string values.
 */
#include "support/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kivo::json {
namespace {

// Shortest round-trip digits come from to_chars; the layout (plain up to a limit, then scientific
// without '+' or padding, always a ".0" on whole numbers) is the conventional one for JSON writers.
template <class F>
std::string format_shortest(F v, int plain_limit) {
  if (!std::isfinite(v)) return "null";
  std::string out;
  // Tests the sign bit rather than v < 0, so that negative zero keeps its sign and prints as -0.0.
  if (std::signbit(v)) {
    out.push_back('-');
    v = -v;
  }
  if (v == 0) return out + "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  auto epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos))
    if (c != '.') digits.push_back(c);
  // atoi takes the sign and padding of exponents such as +21 or -07; the copy supplies the
  // terminating null that the view lacks.
  int exp10 = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  int n = static_cast<int>(digits.size());
  int kk = exp10 + 1;  // position of the decimal point relative to the digits
  int k = kk - n;      // exponent of the last digit
  // Whole numbers: 1500.0 has digits 15 and exponent 3, so kk is 4, k is 2, and two zeros go
  // before the ".0".
  if (k >= 0 && kk <= plain_limit) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= plain_limit) {
    // The point falls inside the digits: 12.5 gives digits 125 with kk 2.
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Zeros numbering -kk follow the point: 0.00001 has kk -4 and stays plain, while 0.000001 has
    // kk -5 and becomes 1e-6.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
  return out;
}

void write_value(std::string& out, const Value& v, bool pretty, int depth);

void newline(std::string& out, int depth) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void write_value(std::string& out, const Value& v, bool pretty, int depth) {
  switch (v.kind()) {
    case Value::Kind::Null: out += "null"; return;
    case Value::Kind::Bool: out += v.as_bool() ? "true" : "false"; return;
    case Value::Kind::Int: out += std::to_string(v.as_i64()); return;
    case Value::Kind::Uint: out += std::to_string(v.as_u64()); return;
    case Value::Kind::Float: out += format_number(v.as_float()); return;
    case Value::Kind::String: append_quoted(out, v.as_string()); return;
    case Value::Kind::Array: {
      const auto& a = v.as_array();
      out.push_back('[');
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (i) out.push_back(',');
        if (pretty) newline(out, depth + 1);
        write_value(out, a[i], pretty, depth + 1);
      }
      // Skipped for an empty array, which prints as [] even when pretty.
      if (pretty && !a.empty()) newline(out, depth);
      out.push_back(']');
      return;
    }
    case Value::Kind::Object: {
      const auto& o = v.as_object();
      out.push_back('{');
      for (std::size_t i = 0; i < o.size(); ++i) {
        if (i) out.push_back(',');
        if (pretty) newline(out, depth + 1);
        append_quoted(out, o[i].key);
        out += pretty ? ": " : ":";
        write_value(out, o[i].value, pretty, depth + 1);
      }
      if (pretty && !o.empty()) newline(out, depth);
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

// The limit counts digits before the point: 1e15 has 16 and stays plain, 1e16 has 17 and turns
// scientific. Floats switch at 1e13.
std::string format_double(double d) { return format_shortest(d, 16); }
std::string format_float(float f) { return format_shortest(f, 13); }
std::string format_number(Float f) {
  // Narrowing comes first because 0.42f formatted as a double would print 0.41999998688697815.
  return f.single ? format_float(static_cast<float>(f.value)) : format_double(f.value);
}

void append_quoted(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : s) {
    // Where char is signed, bytes from 0x80 up are negative and would be taken for control
    // characters below; unsigned, they pass through raw.
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out.push_back(hex[u >> 4]);
          out.push_back(hex[u & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

std::string write(const Value& v) {
  std::string out;
  write_value(out, v, false, 0);
  return out;
}

std::string write_pretty(const Value& v) {
  std::string out;
  write_value(out, v, true, 0);
  return out;
}

}  // namespace kivo::json
