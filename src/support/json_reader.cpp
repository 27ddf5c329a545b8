/*
 * Parses a JSON text into a tree of Values that remember where they ended. parse() cuts the text
 * at a raw NUL and gives it to parse_raw(), which runs the nlohmann SAX parser over counting
 * iterators. The parser calls Builder for each token, and Builder grows the tree and takes offsets
 * from the mark the iterators share. Failures travel as byte offsets until parse() turns them into
 * lines and columns.
 */
#include "support/json_reader.hpp"

#include <iterator>
#include <nlohmann/json.hpp>
#include <vector>

#include "support/json_sax.hpp"

namespace kivo::json {
namespace {

// Iterator over the text that records how far the lexer has read, so values and keys can be given
// the offset where they end.
struct CountingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  // Points at one mark shared by all copies of the iterator. The parser copies iterators freely,
  // so a count kept inside each copy would not reach Builder.
  const char** high = nullptr;

  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    ++p;
    // The mark only moves forward, even when a copy that lags behind is advanced.
    if (p > *high) *high = p;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p == o.p; }
  bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Receives the parser's events; returning false from one stops the parse. `stack_` holds the
// containers still open, innermost last, and a key waits in `pending_key_` until its value
// arrives. `begin` and `high` must outlive the builder.
class Builder : public SaxTypes {
 public:
  Builder(const char* begin, const char** high) : begin_(begin), high_(high) {}

  bool null() { return add(Value(), offset()); }
  bool boolean(bool b) { return add(Value(b), offset()); }
  bool number_integer(number_integer_t v) { return add(Value(static_cast<long long>(v)), number_offset()); }
  bool number_unsigned(number_unsigned_t v) {
    return add(Value(static_cast<unsigned long long>(v)), number_offset());
  }
  bool number_float(number_float_t v, const string_t&) { return add(Value(static_cast<double>(v)), number_offset()); }
  bool string(string_t& s) { return add(Value(std::move(s)), offset()); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Value(Value::Object{})); }
  bool key(string_t& k) {
    pending_key_ = std::move(k);
    pending_key_end_ = offset();
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value(Value::Array{})); }
  bool end_array() { return close(); }
  // Maps the library's message to this program's fixed texts by looking for phrases in it, so the
  // tests depend on the library's wording and on their order here.
  bool parse_error(std::size_t position, const std::string& last_token, const nlohmann::detail::exception& ex) {
    error_offset_ = position;
    std::string what = ex.what();
    // The leading "; " matters: "unexpected end of input" contains "expected end of input" and
    // would otherwise pass for trailing characters.
    const bool trailing = what.find("; expected end of input") != std::string::npos;
    if (!trailing && what.find("unexpected end of input") != std::string::npos) {
      // The innermost open container tells what was cut short: "[1," ends inside a list, an empty
      // text before any value.
      error_ = stack_.empty() ? "EOF while parsing a value"
               : stack_.back()->is_object() ? "EOF while parsing an object"
                                            : "EOF while parsing a list";
    } else if (trailing) {
      error_ = "trailing characters";
    } else if (what.find("missing closing quote") != std::string::npos) {
      error_ = "EOF while parsing a string";
    } else if (what.find("control character") != std::string::npos) {
      error_ = "control character (\\u0000-\\u001F) found while parsing a string";
    } else if (what.find("ill-formed UTF-8") != std::string::npos) {
      error_ = "invalid unicode in string";
    } else if (what.find("surrogate") != std::string::npos || what.find("\\u") != std::string::npos) {
      error_ = "invalid unicode code point";
    } else if (what.find("number") != std::string::npos && last_token.find_first_of("0123456789") != std::string::npos) {
      error_ = "invalid number";
    } else {
      error_ = "expected value";
    }
    return false;
  }

  Value take_root() { return std::move(root_); }
  const std::string& error() const { return error_; }
  std::size_t error_offset() const { return error_offset_; }

 private:
  Offset offset() const { return static_cast<Offset>(*high_ - begin_); }
  Offset number_offset() const {
    // The lexer reads one character past a number unless the text ends there.
    Offset o = offset();
    // In "[12,3]" the comma has been read when 12 is reported, so the mark is 4 and the number
    // ends at 3. In "12" nothing follows, the last character read is a digit, and 2 stands.
    if (o > 0 && !is_number_char(begin_[o - 1])) --o;
    return o;
  }

  bool add(Value v, Offset end) {
    v.set_end_offset(end);
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Value& top = *stack_.back();
    if (top.is_object())
      top.as_object().push_back(Member{std::move(pending_key_), std::move(v), pending_key_end_});
    else
      top.as_array().push_back(std::move(v));
    return true;
  }

  // At most kMaxDepth containers can be open at once. The error is set here because stopping the
  // parse by returning false does not lead to parse_error().
  bool open(Value container) {
    if (stack_.size() >= kMaxDepth) {
      error_ = "recursion limit exceeded";
      error_offset_ = offset();
      return false;
    }
    if (stack_.empty()) {
      root_ = std::move(container);
      stack_.push_back(&root_);
      return true;
    }
    Value& top = *stack_.back();
    Value* child;
    if (top.is_object()) {
      top.as_object().push_back(Member{std::move(pending_key_), std::move(container), pending_key_end_});
      child = &top.as_object().back().value;
    } else {
      top.as_array().push_back(std::move(container));
      child = &top.as_array().back();
    }
    // The pointer stays valid while it is on the stack: the parent's vector grows only when the
    // parent is on top again, and by then this child has been popped.
    stack_.push_back(child);
    return true;
  }

  bool close() {
    // Set on closing, so errors about a whole container, such as a missing field, point just past
    // its closing bracket.
    stack_.back()->set_end_offset(offset());
    stack_.pop_back();
    return true;
  }

  const char* begin_;
  const char** high_;
  Value root_;
  std::vector<Value*> stack_;
  std::string pending_key_;
  Offset pending_key_end_ = 0;
  std::string error_;
  std::size_t error_offset_ = 0;
};

struct Failed {
  std::string message;
  Offset at = 0;
};

// Parses the text as the lexer sees it; the failure keeps the offset so a caller can re-position it.
support::Result<Value, Failed> parse_raw(std::string_view text) {
  const char* begin = text.data();
  const char* high = begin;
  CountingIterator first{begin, &high};
  CountingIterator last{begin + text.size(), &high};
  Builder builder(begin, &high);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(first, last, &builder);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    // Covers a stop that left no text, such as an exception caught above; the furthest character
    // read is the best position known.
    if (builder.error().empty()) return support::Failure<Failed>{Failed{"expected value", static_cast<Offset>(high - begin)}};
    return support::Failure<Failed>{Failed{builder.error(), static_cast<Offset>(builder.error_offset())}};
  }
  return builder.take_root();
}

}  // namespace

Result<Value> parse(std::string_view text) {
  // The lexer takes a raw NUL for the end of input, which would let anything after it through.
  // A raw NUL is never legal JSON, so read only what precedes it and report the NUL itself.
  const std::size_t nul = text.find('\0');
  // Without a NUL this is the whole text, since substr accepts npos as a length. Offsets in the
  // prefix equal those in `text`, so they can be resolved against it.
  auto parsed = parse_raw(text.substr(0, nul));
  if (nul != std::string_view::npos) {
    const Offset at = static_cast<Offset>(nul + 1);
    // The prefix was complete: for 1, NUL, 2 the NUL is reported as trailing, at column 2.
    if (parsed.ok()) return support::Failure<Error>{Error{"trailing characters", position_of(text, at)}};
    // The parser got as far as the NUL, so the NUL is blamed instead of an end of input. An
    // earlier error is reported unchanged below.
    if (parsed.error().at >= nul) {
      const bool in_string = parsed.error().message == "EOF while parsing a string";
      std::string message =
          in_string ? "control character (\\u0000-\\u001F) found while parsing a string" : "expected value";
      return support::Failure<Error>{Error{std::move(message), position_of(text, at)}};
    }
  }
  if (!parsed.ok()) return support::Failure<Error>{Error{parsed.error().message, position_of(text, parsed.error().at)}};
  return std::move(parsed).value();
}

}  // namespace kivo::json
