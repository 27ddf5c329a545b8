/*
 * Walks the JSON with parser callbacks and a stack of open containers, so one string can be picked
 * out without storing the rest. Opening a container pushes a frame, keys and finished values
 * update the top frame, and closing pops it. The extracted text counts only if the whole input
 * also parses.
 */
#include "prompt/choice_content.hpp"

#include <nlohmann/json.hpp>
#include <vector>

#include "support/json_sax.hpp"

namespace kivo::prompt_engine {

namespace {

// SAX handler that follows the path root{choices} → [0] → {member} → {content}.
class ContentPicker : public json::SaxTypes {
 public:
  ContentPicker(std::string_view member, std::string& out) : member_(member), out_(out) {}
  bool found() const { return found_; }

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(number_integer_t) { return scalar(); }
  bool number_unsigned(number_unsigned_t) { return scalar(); }
  bool number_float(number_float_t, const string_t&) { return scalar(); }
  bool binary(binary_t&) { return false; }
  // For {"choices":[{"delta":{"content":"Hi"}}]} and member "delta", four frames are open when
  // "Hi" arrives and their keys and index match, so it is taken.
  bool string(string_t& s) {
    if (at_target()) {
      out_ = std::move(s);
      found_ = true;
    }
    return value_done();
  }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool key(string_t& k) {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Frame {
    bool array;
    std::size_t index;
    std::string key;
  };

  // The size test comes first because it makes the four fixed indexes valid.
  bool at_target() const {
    return stack_.size() == 4 && !stack_[0].array && stack_[0].key == "choices" && stack_[1].array &&
           stack_[1].index == 0 && !stack_[2].array && stack_[2].key == member_ && !stack_[3].array &&
           stack_[3].key == "content";
  }
  // Only arrays count their values; after the first choice ends the index is 1, so later choices
  // no longer match.
  bool value_done() {
    if (!stack_.empty() && stack_.back().array) ++stack_.back().index;
    return true;
  }
  bool scalar() {
    // A non-string at the target cancels a string found there earlier, so for a repeated "content"
    // key the last one decides.
    if (at_target()) found_ = false;
    return value_done();
  }
  bool open(bool array) {
    // Must run before the push, which would change the depth that at_target tests.
    if (at_target()) found_ = false;
    stack_.push_back(Frame{array, 0, {}});
    return true;
  }
  bool close() {
    // The container is itself a value of its parent, so it is popped before being counted there.
    stack_.pop_back();
    return value_done();
  }

  std::string_view member_;
  std::string& out_;
  std::vector<Frame> stack_;
  bool found_ = false;
};

}  // namespace

bool extract_choice_content(std::string_view json_text, std::string_view member, std::string& out) {
  ContentPicker picker(member, out);
  // Text may already have been moved into `out` when a later syntax error makes this false, so
  // callers must go by the return value.
  const bool valid = nlohmann::json::sax_parse(json_text.begin(), json_text.end(), &picker);
  return valid && picker.found();
}

}  // namespace kivo::prompt_engine
