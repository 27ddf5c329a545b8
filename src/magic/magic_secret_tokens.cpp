#include "magic/magic_secret_tokens.hpp"

#include <array>
#include <string>

#include "magic/magic_secret_text.hpp"

namespace kivo::magic_optimizer {
namespace {

using namespace secret_text;

enum class Tail {
  Token,     // letters, digits, "-" and "_"
  Alnum,     // letters and digits only (keys whose body never holds a separator)
  Hex,       // hexadecimal digits
  Upper16,   // exactly sixteen upper-case letters or digits
  Dotted,    // a token whose parts are joined by "."
  Base64,    // a token that may hold "+", "/" and "="
  Path,      // a token whose parts are joined by "/"
  Dollar,    // a token whose parts are joined by "$"
};

struct TokenPrefix {
  std::string_view prefix;
  std::size_t min_length;  // of the whole token, prefix included
  Tail tail = Tail::Token;
  bool random = false;     // the prefix is short or a word: the body must look random too
  bool cased = true;       // the body holds letters of both cases
  std::size_t max_length = 0;
};

// The prefixes of the formats public secret scanners know, with the shortest token they take.
constexpr auto kPrefixes = std::to_array<TokenPrefix>({
    // model services
    {"sk-", 20},
    {"gsk_", 56, Tail::Alnum},
    {"pplx-", 50, Tail::Alnum},
    {"xai-", 50, Tail::Alnum},
    {"tvly-", 30, Tail::Token, true},
    {"r8_", 40, Tail::Alnum, true},
    {"pcsk_", 50},
    {"lsv2_pt_", 50},
    {"lsv2_sk_", 50},
    {"fw_", 24, Tail::Alnum, true},
    {"pa-", 40, Tail::Token, true},
    {"hf_", 30, Tail::Alnum},
    {"api_org_", 34, Tail::Alnum},
    {"bce-v3/", 40, Tail::Path},
    // code hosting: personal, OAuth, user-to-server, server-to-server, refresh and fine-grained
    // tokens; GitLab personal, runner, deploy, trigger, OAuth, agent and feed tokens; Bitbucket
    // and Atlassian
    {"ghp_", 24},
    {"gho_", 24, Tail::Alnum},
    {"ghu_", 24, Tail::Alnum},
    {"ghs_", 24, Tail::Alnum},
    {"ghr_", 24, Tail::Alnum},
    {"github_pat_", 28},
    {"glpat-", 26},
    {"glrt-", 25},
    {"gldt-", 25},
    {"glptt-", 40},
    {"gloas-", 40},
    {"glsoat-", 30},
    {"glcbt-", 30},
    {"glimt-", 30},
    {"glffct-", 30},
    {"glagent-", 50},
    {"GR1348941", 29},
    {"ATBB", 32, Tail::Alnum, true},
    {"ATATT3", 60, Tail::Base64},
    {"ATCTT3", 60, Tail::Base64},
    // cloud: key ids (long-term, temporary), API keys, OAuth secrets and access tokens, the
    // Chinese clouds' key ids, droplet, app and edge platforms
    {"AKIA", 16, Tail::Token, false, false},
    {"ASIA", 20, Tail::Upper16},
    {"AIzaSy", 24},
    {"AIza", 39},
    {"GOCSPX-", 35},
    {"ya29.", 40, Tail::Token, true},
    {"LTAI", 16, Tail::Alnum, true},
    {"AKID", 36, Tail::Alnum, true},
    {"dop_v1_", 60, Tail::Hex},
    {"doo_v1_", 60, Tail::Hex},
    {"dor_v1_", 60, Tail::Hex},
    {"HRKU-", 40},
    {"nfp_", 40},
    {"fo1_", 40},
    {"rnd_", 30, Tail::Alnum, true},
    {"sbp_", 44},
    {"sb_secret_", 30},
    {"pscale_tkn_", 40},
    {"pscale_pw_", 40},
    {"pscale_oauth_", 40},
    {"dckr_pat_", 30},
    {"CCIPAT_", 40},
    {"bkua_", 40},
    {"AKCp", 60, Tail::Alnum},
    // team chat
    {"xoxb-", 20},
    {"xoxp-", 20},
    {"xapp-", 20},
    {"xoxa-", 20},
    {"xoxr-", 20},
    {"xoxs-", 20},
    {"xoxe-", 20},
    {"xoxe.xoxp-", 30},
    {"SEC", 67, Tail::Hex},  // a chat robot's signing secret
    // mail
    {"SG.", 60, Tail::Dotted},
    {"key-", 36, Tail::Hex, false, false, 36},
    {"xkeysib-", 60},
    {"xsmtpsib-", 60},
    {"re_", 30, Tail::Token, true},
    {"md-", 25, Tail::Token, true},
    // payments and commerce
    {"sk_live_", 24, Tail::Alnum},
    {"rk_live_", 24, Tail::Alnum},
    {"sk_test_", 24, Tail::Alnum},
    {"rk_test_", 24, Tail::Alnum},
    {"whsec_", 30, Tail::Alnum},
    {"shpat_", 38, Tail::Hex},
    {"shpca_", 38, Tail::Hex},
    {"shppa_", 38, Tail::Hex},
    {"shpss_", 38, Tail::Hex},
    {"sq0atp-", 29},
    {"sq0csp-", 50},
    {"EAAA", 60, Tail::Token, true},
    {"EAA", 90, Tail::Alnum, true},
    {"access_token$production$", 60, Tail::Dollar},
    {"SK", 34, Tail::Hex, true, false, 34},
    // secret managers and infrastructure
    {"hvs.", 90},
    {"hvb.", 90},
    {"dp.pt.", 46, Tail::Alnum},
    {"dp.st.", 46, Tail::Dotted},
    {"dp.sa.", 46, Tail::Alnum},
    {"dp.ct.", 46, Tail::Alnum},
    {"dp.scim.", 46, Tail::Alnum},
    {"dp.audit.", 46, Tail::Alnum},
    {"ops_eyJ", 100, Tail::Base64},
    {"pul-", 44, Tail::Hex},
    // encryption keys
    {"AGE-SECRET-KEY-1", 70, Tail::Alnum, false, false},
    // data, monitoring and work platforms
    {"dapi", 36, Tail::Hex},
    {"glc_", 40, Tail::Base64},
    {"glsa_", 40},
    {"NRAK-", 32, Tail::Alnum, false, false},
    {"sntrys_", 60, Tail::Base64},
    {"sntryu_", 60, Tail::Hex},
    {"dt0c01.", 90, Tail::Dotted},
    {"phx_", 40, Tail::Alnum},
    {"squ_", 44, Tail::Hex},
    {"sqp_", 44, Tail::Hex},
    {"sqa_", 44, Tail::Hex},
    {"secret_", 50, Tail::Alnum, true},
    {"ntn_", 40, Tail::Alnum, true},
    {"lin_api_", 40, Tail::Alnum},
    {"lin_oauth_", 40},
    {"figd_", 40},
    {"PMAK-", 59, Tail::Token},
    {"pat", 80, Tail::Dotted, true},
    // package registries
    {"npm_", 30, Tail::Alnum},
    {"pypi-AgEIcHlwaS5vcmc", 60},
    {"pypi-AgENdGVzdC5weXBpLm9yZw", 60},
    {"rubygems_", 57, Tail::Hex},
    {"oy2", 46, Tail::Alnum, true, false, 46},
    {"cio", 35, Tail::Alnum, true, true, 35},
    {"CLOJARS_", 60, Tail::Hex},
});

// Which bytes may start a token: most positions are ruled out before the table is walked.
constexpr std::array<bool, 256> make_first_bytes() {
  std::array<bool, 256> first{};
  for (const auto& p : kPrefixes) first[static_cast<unsigned char>(p.prefix.front())] = true;
  return first;
}
constexpr std::array<bool, 256> kFirstBytes = make_first_bytes();

bool tail_char(Tail tail, char c) {
  switch (tail) {
    case Tail::Token:
      return token_char(c);
    case Tail::Alnum:
      return is_alnum(c);
    case Tail::Hex:
      return is_hex(c);
    case Tail::Upper16:
      return is_upper(c) || is_digit(c);
    case Tail::Dotted:
      return token_char(c) || c == '.';
    case Tail::Base64:
      return token_char(c) || c == '+' || c == '/' || c == '=';
    case Tail::Path:
      return token_char(c) || c == '/';
    case Tail::Dollar:
      return token_char(c) || c == '$';
  }
  return false;
}

// Formats whose body ends where the key ends: a further letter or "_" makes it an identifier.
bool closed_tail(Tail tail) { return tail == Tail::Alnum || tail == Tail::Hex; }

// Random text rarely repeats a character four times; binary data in Base64 does ("AAAA").
bool body_random(const TokenPrefix& p, std::string_view body) {
  for (std::size_t i = 3; i < body.size(); ++i)
    if (body[i] == body[i - 1] && body[i] == body[i - 2] && body[i] == body[i - 3]) return false;
  return looks_random(body, p.cased && p.tail != Tail::Hex && p.tail != Tail::Upper16);
}

bool blob_char(char c) { return is_alnum(c) || c == '/' || c == '+'; }

// The match lies inside a longer Base64 blob (an image, a binary, a certificate): after a "/" or
// "+" of the blob, a prefix appears by chance. The blob goes on past the match on either side.
bool inside_base64_blob(std::string_view text, std::size_t start, std::size_t end) {
  std::size_t left = start, right = end;
  bool separator = false;
  while (left > 0 && start - left < 128 && blob_char(text[left - 1])) separator |= !is_alnum(text[--left]);
  while (right < text.size() && right - end < 128 && blob_char(text[right])) separator |= !is_alnum(text[right++]);
  return separator && (start - left) + (right - end) >= 40;
}

bool whole_token(const TokenPrefix& p, std::string_view text, std::size_t start, std::size_t end) {
  const std::size_t length = end - start;
  if (p.tail == Tail::Upper16) return length == p.min_length && (end == text.size() || !token_char(text[end]));
  if (closed_tail(p.tail) && end < text.size() && token_char(text[end])) return false;
  if (length < p.min_length || (p.max_length != 0 && length > p.max_length)) return false;
  return !p.random || body_random(p, text.substr(start + p.prefix.size(), end - start - p.prefix.size()));
}

// The blanks between two pieces of a key split by spaces or wrapped at a line end: a few blanks
// with at most one line break. The position of the next piece, or npos.
std::size_t after_split(std::string_view text, std::size_t at) {
  std::size_t p = at;
  int breaks = 0;
  while (p < text.size() && p - at <= 12 && (blank(text[p]) || line_end(text[p]))) {
    if (text[p] == '\n') ++breaks;
    ++p;
  }
  if (p == at || breaks > 1 || p - at > 12 || p >= text.size()) return std::string_view::npos;
  return p;
}

constexpr std::size_t kMaxSplitPieces = 24;
constexpr std::size_t kMaxSplitSpan = 400;

// A piece of a split key is mixed the way random text is: a digit, or a capital after its first
// character ("skip", "Hello" and "lint" are words).
bool mixed_piece(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i)
    if (is_digit(piece[i]) || (i > 0 && is_upper(piece[i]))) return true;
  return false;
}

// A key written in pieces: "sk-proj abcD 3fGh …", "sk-proj-dO5Y Q7-n E1_h …" or wrapped over lines.
// The pieces after the first are letters and digits, with "-" and "_" where the format has them;
// every one but the one that completes the key has four at least (prose has shorter words), all but
// one of them are mixed, and the body put together looks random.
bool split_token(const TokenPrefix& p, std::string_view text, std::size_t start, std::size_t end) {
  if (p.tail == Tail::Upper16 || p.max_length != 0) return false;
  std::string joined(text.substr(start, end - start));
  std::size_t pos = end;
  int plain_pieces = 0;
  for (std::size_t pieces = 1; joined.size() < p.min_length && pieces < kMaxSplitPieces; ++pieces) {
    if (pos - start > kMaxSplitSpan) return false;
    const std::size_t next = after_split(text, pos);
    if (next == std::string_view::npos) return false;
    std::size_t piece_end = next;
    while (piece_end < text.size() && piece_end - next < 64 && token_char(text[piece_end]) &&
           tail_char(p.tail, text[piece_end]))
      ++piece_end;
    const std::size_t piece = piece_end - next;
    if (piece == 0 || (piece_end < text.size() && token_char(text[piece_end]))) return false;
    const bool completes = joined.size() + piece >= p.min_length;
    if (piece < 4 && !completes) return false;
    if (!mixed_piece(text.substr(next, piece)) && ++plain_pieces > 1) return false;
    joined.append(text.substr(next, piece));
    pos = piece_end;
  }
  if (joined.size() < p.min_length) return false;
  return body_random(p, std::string_view(joined).substr(p.prefix.size()));
}

}  // namespace

// A token starts wherever the byte before is not part of a token: after spaces and the usual
// separators, but also after full-width punctuation, brackets or any other character that cannot
// belong to a key. It ends at the first byte that cannot, so a trailing full stop does not hide it.
bool has_service_token(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((i > 0 && token_char(text[i - 1])) || !kFirstBytes[static_cast<unsigned char>(text[i])]) continue;
    for (const auto& p : kPrefixes) {
      if (text.compare(i, p.prefix.size(), p.prefix) != 0) continue;
      std::size_t end = i + p.prefix.size();
      while (end < text.size() && tail_char(p.tail, text[end])) ++end;
      while (p.tail == Tail::Dotted && end > i + p.prefix.size() && text[end - 1] == '.') --end;
      const bool stopped_at_blank = end == text.size() || blank(text[end]) || line_end(text[end]);
      if ((whole_token(p, text, i, end) || (stopped_at_blank && split_token(p, text, i, end))) &&
          !inside_base64_blob(text, i, end))
        return true;
    }
  }
  return false;
}

}  // namespace kivo::magic_optimizer
