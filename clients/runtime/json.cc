#include "clients/runtime/json.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "internal/core/strconv.h"

namespace clients::runtime {

const core::Error& ErrJSONTooDeep() {
  static const core::Error e = core::Error::New(fmt::format("JSON nesting deeper than {} levels", kMaxJSONDepth));
  return e;
}

// The first quote or backslash (and, with `controls`, control byte) from
// `p` on, or `end`: eight bytes at a time while none of them is one.
template <bool controls>
const char* StringStop(const char* p, const char* end) {
  constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  while (end - p >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t quote = w ^ (ones * '"');
    const uint64_t slash = w ^ (ones * '\\');
    // A byte that stops the scan: its high bit set in `hit` (a borrow can
    // only mark bytes after the first such byte).
    uint64_t hit = (quote - ones) | (slash - ones);
    if constexpr (controls) hit |= w - ones * 0x20;
    hit &= ~w & highs;
    if (hit != 0) {
      if constexpr (std::endian::native == std::endian::little) return p + std::countr_zero(hit) / 8;
      break;
    }
    p += 8;
  }
  auto stops = [](unsigned char c) { return c == '"' || c == '\\' || (controls && c < 0x20); };
  while (p < end && !stops(static_cast<unsigned char>(*p))) ++p;
  return p;
}

class Parser {
 public:
  Parser(std::string_view s, JDoc& d, bool lazy = false) : s_(s), d_(d), lazy_(lazy) {}

  core::Status Run() {
    d_.nodes_.reserve(s_.size() / (lazy_ ? 64 : 8) + 4);
    d_.nodes_.emplace_back();
    Skip();
    if (auto st = Value(0, 0); !st) return st;
    Skip();
    if (p_ != s_.size()) return Err("invalid character after top-level value");
    return core::Ok();
  }

 private:
  // Past an element of a container: true when a comma says another follows,
  // false at the closing bracket (both consumed).
  core::Result<bool> AfterElement(char close, bool obj) {
    Skip();
    if (p_ >= s_.size()) return core::Fail(Err("").error());
    if (s_[p_] == ',') {
      ++p_;
      return true;
    }
    if (s_[p_] == close) {
      ++p_;
      return false;
    }
    return core::Fail(Err(obj ? "expected ',' or '}'" : "expected ',' or ']'").error());
  }

  core::Status Err(std::string_view what) {
    if (p_ >= s_.size()) return core::Fail("unexpected end of JSON input");
    return core::Fail(fmt::format("invalid JSON at offset {}: {}", p_, what));
  }
  void Skip() {
    // Most values follow their comma or colon at once.
    while (p_ < s_.size() && s_[p_] <= ' ' && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r'))
      ++p_;
  }
  bool Lit(std::string_view w) {
    if (s_.substr(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }

  core::Status Value(uint32_t idx, int depth) {
    if (p_ >= s_.size()) return Err("");
    size_t start = p_;
    char c = s_[p_];
    switch (c) {
      case 'n':
        if (!Lit("null")) return Err("invalid literal");
        d_.nodes_[idx].kind = JKind::Null;
        break;
      case 't':
        if (!Lit("true")) return Err("invalid literal");
        d_.nodes_[idx].kind = JKind::Bool;
        d_.nodes_[idx].truth = true;
        break;
      case 'f':
        if (!Lit("false")) return Err("invalid literal");
        d_.nodes_[idx].kind = JKind::Bool;
        break;
      case '"': {
        bool esc = false;
        if (auto st = Str(esc); !st) return st;
        d_.nodes_[idx].kind = JKind::String;
        d_.nodes_[idx].escaped = esc;
        break;
      }
      case '[':
      case '{':
        if (depth >= kMaxJSONDepth) return core::Fail(ErrJSONTooDeep());
        return Container(idx, depth, c == '{');
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          if (auto st = Num(); !st) return st;
          d_.nodes_[idx].kind = JKind::Number;
          break;
        }
        return Err("invalid character");
    }
    d_.nodes_[idx].text = s_.substr(start, p_ - start);
    return core::Ok();
  }

  core::Status Container(uint32_t idx, int depth, bool obj) {
    size_t start = p_++;
    // The children of every open container share one stack, so a container
    // costs no allocation of its own.
    const size_t base = stack_.size();
    Skip();
    char close = obj ? '}' : ']';
    if (p_ < s_.size() && s_[p_] == close) {
      ++p_;
    } else {
      for (;;) {
        Skip();
        if (obj) {
          if (p_ >= s_.size() || s_[p_] != '"') return Err("expected object key");
          uint32_t k = New();
          stack_.push_back(k);
          if (auto st = Value(k, depth + 1); !st) return st;
          Skip();
          if (p_ >= s_.size() || s_[p_] != ':') return Err("expected ':' after object key");
          ++p_;
          Skip();
        }
        uint32_t v = New();
        stack_.push_back(v);
        if (lazy_ && !obj && p_ < s_.size() && (s_[p_] == '[' || s_[p_] == '{')) {
          if (auto st = Lazy(v, depth + 1); !st) return st;
        } else if (auto st = Value(v, depth + 1); !st) {
          return st;
        }
        auto more = AfterElement(close, obj);
        if (!more) return core::Fail(more.error());
        if (*more) continue;
        break;
      }
    }
    Close(idx, start, base, obj);
    return core::Ok();
  }

  // A container checked as Value would check it, without nodes. The quick
  // reader takes what it is sure of; anything else is read again by
  // SkipValue, which names the fault.
  core::Status Lazy(uint32_t idx, int depth) {
    size_t start = p_;
    bool obj = s_[p_] == '{';
    cur_ = s_.data() + p_;
    end_ = s_.data() + s_.size();
    if (QuickValue(depth)) {
      p_ = static_cast<size_t>(cur_ - s_.data());
    } else if (auto st = SkipValue(depth); !st) {
      return st;
    }
    JNode& n = d_.nodes_[idx];
    n.kind = obj ? JKind::Object : JKind::Array;
    n.lazy = true;
    n.text = s_.substr(start, p_ - start);
    return core::Ok();
  }

  // True when a value SkipValue takes starts at cur_, which is then past it;
  // false where it is not sure (the caller asks SkipValue).
  bool QuickValue(int depth) {
    if (cur_ >= end_) return false;
    switch (*cur_) {
      case '"': return QuickString();
      case '{':
      case '[': {
        if (depth >= kMaxJSONDepth) return false;
        const bool obj = *cur_ == '{';
        const char close = obj ? '}' : ']';
        ++cur_;
        FastSkip();
        if (cur_ < end_ && *cur_ == close) {
          ++cur_;
          return true;
        }
        for (;;) {
          FastSkip();
          if (obj) {
            if (cur_ >= end_ || *cur_ != '"' || !QuickString()) return false;
            FastSkip();
            if (cur_ >= end_ || *cur_ != ':') return false;
            ++cur_;
            FastSkip();
          }
          if (!QuickValue(depth + 1)) return false;
          FastSkip();
          if (cur_ >= end_) return false;
          const char c = *cur_++;
          if (c == ',') continue;
          return c == close;
        }
      }
      case 't': return QuickWord("true");
      case 'f': return QuickWord("false");
      case 'n': return QuickWord("null");
      default: return QuickNumber();
    }
  }

  bool QuickWord(std::string_view w) {
    if (static_cast<size_t>(end_ - cur_) < w.size() || std::memcmp(cur_, w.data(), w.size()) != 0) return false;
    cur_ += w.size();
    return true;
  }

  bool QuickNumber() {
    auto digit = [&] { return cur_ < end_ && *cur_ >= '0' && *cur_ <= '9'; };
    if (cur_ < end_ && *cur_ == '-') ++cur_;
    if (!digit()) return false;
    if (*cur_ == '0') {
      ++cur_;
    } else {
      while (digit()) ++cur_;
    }
    if (cur_ < end_ && *cur_ == '.') {
      ++cur_;
      if (!digit()) return false;
      while (digit()) ++cur_;
    }
    if (cur_ < end_ && (*cur_ == 'e' || *cur_ == 'E')) {
      ++cur_;
      if (cur_ < end_ && (*cur_ == '+' || *cur_ == '-')) ++cur_;
      if (!digit()) return false;
      while (digit()) ++cur_;
    }
    return true;
  }

  // A string without control bytes whose escapes are all well formed.
  bool QuickString() {
    const char* p = cur_ + 1;
    for (;;) {
      p = StringStop<true>(p, end_);
      if (p >= end_) return false;
      if (*p == '"') break;
      if (*p != '\\' || end_ - p < 2) return false;  // a control byte, or the text ends
      const char e = p[1];
      if (e == 'u') {
        if (end_ - p < 6) return false;
        for (int i = 2; i < 6; ++i) {
          if (!std::isxdigit(static_cast<unsigned char>(p[i]))) return false;
        }
        p += 6;
      } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' || e == 't') {
        p += 2;
      } else {
        return false;
      }
    }
    cur_ = p + 1;
    return true;
  }

  core::Status SkipValue(int depth) {
    if (p_ >= s_.size()) return Err("");
    char c = s_[p_];
    switch (c) {
      case 'n': return Lit("null") ? core::Ok() : Err("invalid literal");
      case 't': return Lit("true") ? core::Ok() : Err("invalid literal");
      case 'f': return Lit("false") ? core::Ok() : Err("invalid literal");
      case '"': {
        bool esc = false;
        return Str(esc);
      }
      case '[':
      case '{': {
        if (depth >= kMaxJSONDepth) return core::Fail(ErrJSONTooDeep());
        bool obj = c == '{';
        char close = obj ? '}' : ']';
        ++p_;
        Skip();
        if (p_ < s_.size() && s_[p_] == close) {
          ++p_;
          return core::Ok();
        }
        for (;;) {
          Skip();
          if (obj) {
            if (p_ >= s_.size() || s_[p_] != '"') return Err("expected object key");
            bool esc = false;
            if (auto st = Str(esc); !st) return st;
            Skip();
            if (p_ >= s_.size() || s_[p_] != ':') return Err("expected ':' after object key");
            ++p_;
            Skip();
          }
          if (auto st = SkipValue(depth + 1); !st) return st;
          auto more = AfterElement(close, obj);
          if (!more) return core::Fail(more.error());
          if (*more) continue;
          return core::Ok();
        }
      }
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return Num();
        return Err("invalid character");
    }
  }

 public:
  // Over text the reader has taken before: the same nodes, nothing checked
  // again. False where the text is not such a text (the caller then reads
  // it checking).
  bool RunChecked() {
    cur_ = s_.data();
    end_ = s_.data() + s_.size();
    used_ = 1;
    if (d_.nodes_.size() < 64) d_.nodes_.resize(64);
    d_.nodes_[0] = JNode{};
    FastSkip();
    const bool ok = Fast(0, 0);
    FastSkip();
    d_.nodes_.resize(used_);
    return ok && cur_ == end_;
  }

 private:
  // The taken text's reader: a pointer walk that only finds where each
  // value ends, since every byte was checked when the text was first read.
  void FastSkip() {
    while (cur_ < end_ && static_cast<unsigned char>(*cur_) <= ' ' &&
           (*cur_ == ' ' || *cur_ == '\t' || *cur_ == '\n' || *cur_ == '\r'))
      ++cur_;
  }

  // A fresh node at the end; the vector grows a block at a time so that
  // taking a node is an increment, not a call.
  uint32_t FastNew() {
    if (used_ == d_.nodes_.size()) [[unlikely]]
      d_.nodes_.resize(used_ + std::max<size_t>(64, used_ / 2));
    d_.nodes_[used_] = JNode{};
    return static_cast<uint32_t>(used_++);
  }

  // Past a string whose opening quote `cur_` is on; false when it has no end.
  bool FastString(bool& esc) {
    const char* p = cur_ + 1;
    for (;;) {
      // The text has no control bytes: only quotes and backslashes stop it.
      p = StringStop<false>(p, end_);
      if (p >= end_) return false;
      if (*p == '"') break;
      esc = true;
      p += 2;
    }
    cur_ = p + 1;
    return true;
  }

  bool Fast(uint32_t idx, int depth) {
    if (cur_ >= end_) return false;
    const char* start = cur_;
    JKind kind = JKind::Number;
    bool esc = false, truth = false;
    switch (*cur_) {
      case 'n': kind = JKind::Null, cur_ += 4; break;
      case 't': kind = JKind::Bool, truth = true, cur_ += 4; break;
      case 'f': kind = JKind::Bool, cur_ += 5; break;
      case '"':
        kind = JKind::String;
        if (!FastString(esc)) return false;
        break;
      case '[': return depth < kMaxJSONDepth && FastContainer(idx, depth, false);
      case '{': return depth < kMaxJSONDepth && FastContainer(idx, depth, true);
      default:
        ++cur_;
        while (cur_ < end_ && kNumber[static_cast<unsigned char>(*cur_)]) ++cur_;
    }
    if (cur_ > end_) return false;
    JNode& node = d_.nodes_[idx];
    node.kind = kind;
    node.escaped = esc;
    node.truth = truth;
    node.text = std::string_view(start, static_cast<size_t>(cur_ - start));
    return true;
  }

  bool FastContainer(uint32_t idx, int depth, bool obj) {
    const char* start = cur_++;
    const size_t base = stack_.size();
    const char close = obj ? '}' : ']';
    FastSkip();
    if (cur_ < end_ && *cur_ == close) {
      ++cur_;
    } else {
      for (;;) {
        FastSkip();
        if (obj) {
          if (cur_ >= end_ || *cur_ != '"') return false;
          const uint32_t k = FastNew();
          stack_.push_back(k);
          bool esc = false;
          const char* kstart = cur_;
          if (!FastString(esc)) return false;
          JNode& key = d_.nodes_[k];
          key.kind = JKind::String;
          key.escaped = esc;
          key.text = std::string_view(kstart, static_cast<size_t>(cur_ - kstart));
          FastSkip();
          if (cur_ >= end_ || *cur_ != ':') return false;
          ++cur_;
          FastSkip();
        }
        const uint32_t v = FastNew();
        stack_.push_back(v);
        if (!Fast(v, depth + 1)) return false;
        FastSkip();
        if (cur_ >= end_) return false;
        const char c = *cur_++;
        if (c == ',') continue;
        if (c == close) break;
        return false;
      }
    }
    p_ = static_cast<size_t>(cur_ - s_.data());
    Close(idx, static_cast<size_t>(start - s_.data()), base, obj);
    return true;
  }

  // A container's node over the children its members left on the stack.
  void Close(uint32_t idx, size_t start, size_t base, bool obj) {
    const size_t kids = stack_.size() - base;
    JNode& n = d_.nodes_[idx];
    n.kind = obj ? JKind::Object : JKind::Array;
    n.first = static_cast<uint32_t>(d_.kids_.size());
    n.count = static_cast<uint32_t>(obj ? kids / 2 : kids);
    n.text = s_.substr(start, p_ - start);
    d_.kids_.insert(d_.kids_.end(), stack_.begin() + static_cast<std::ptrdiff_t>(base), stack_.end());
    stack_.resize(base);
  }

  // Bytes a number may hold after its first.
  static constexpr auto kNumber = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view("0123456789+-.eE")) t[c] = true;
    return t;
  }();

  uint32_t New() {
    d_.nodes_.emplace_back();
    return static_cast<uint32_t>(d_.nodes_.size() - 1);
  }

  // Past the bytes of a string that need no second look: eight at a time
  // while none of them is a quote, a backslash or a control character.
  void SkipPlain() {
    const char* d = s_.data();
    const size_t n = s_.size();
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    while (p_ + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, d + p_, 8);
      const uint64_t quote = w ^ (ones * '"');
      const uint64_t slash = w ^ (ones * '\\');
      // A byte below 0x20, or equal to either: its high bit set in `hit`.
      const uint64_t hit = ((w - ones * 0x20) | (quote - ones) | (slash - ones)) & ~w & highs;
      if (hit != 0) {
        // The lowest marked byte is the first such byte (a borrow can only
        // mark bytes after it).
        if constexpr (std::endian::native == std::endian::little) {
          p_ += static_cast<size_t>(std::countr_zero(hit)) / 8;
          return;
        }
        break;
      }
      p_ += 8;
    }
    while (p_ < n && kPlain[static_cast<unsigned char>(d[p_])]) ++p_;
  }

  core::Status Str(bool& esc) {
    ++p_;
    while (p_ < s_.size()) {
      SkipPlain();
      if (p_ >= s_.size()) break;
      unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c == '"') {
        ++p_;
        return core::Ok();
      }
      if (c < 0x20) return Err("control character in string");
      if (c == '\\') {
        esc = true;
        ++p_;
        if (p_ >= s_.size()) return Err("");
        char e = s_[p_];
        if (e == 'u') {
          for (int i = 1; i <= 4; ++i) {
            if (p_ + i >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[p_ + i])))
              return Err("invalid \\u escape");
          }
          p_ += 5;
          continue;
        }
        if (!std::strchr("\"\\/bfnrt", e) || e == 0) return Err("invalid escape");
      }
      ++p_;
    }
    return Err("");
  }

  core::Status Num() {
    auto digit = [&] { return p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9'; };
    if (s_[p_] == '-') ++p_;
    if (!digit()) return Err("invalid number");
    if (s_[p_] == '0') {
      ++p_;
    } else {
      while (digit()) ++p_;
    }
    if (p_ < s_.size() && s_[p_] == '.') {
      ++p_;
      if (!digit()) return Err("invalid number");
      while (digit()) ++p_;
    }
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      ++p_;
      if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
      if (!digit()) return Err("invalid number");
      while (digit()) ++p_;
    }
    return core::Ok();
  }

  // Bytes a string holds as they are.
  static constexpr auto kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 256; ++c) t[c] = c != '"' && c != '\\';
    return t;
  }();

  std::string_view s_;
  size_t p_ = 0;
  JDoc& d_;
  bool lazy_ = false;
  std::vector<uint32_t> stack_;
  // The taken text's reader's place, and the nodes it has used.
  const char* cur_ = nullptr;
  const char* end_ = nullptr;
  size_t used_ = 0;
};

core::Result<JDoc> JDoc::Parse(std::string_view text) {
  JDoc d;
  Parser p(text, d);
  if (auto st = p.Run(); !st) return core::Fail(st.error());
  return d;
}

core::Result<JDoc> JDoc::ParseLazy(std::string_view text) {
  JDoc d;
  Parser p(text, d, true);
  if (auto st = p.Run(); !st) return core::Fail(st.error());
  return d;
}

core::Status JDoc::Reparse(std::string_view text) {
  nodes_.clear();
  kids_.clear();
  Parser p(text, *this);
  return p.Run();
}

bool JDoc::IndexUnchecked(std::string_view text) {
  // The nodes are reused as they stand: the reader sets each one it takes.
  kids_.clear();
  return Parser(text, *this).RunChecked();
}

core::Status JDoc::Index(std::string_view text) {
  if (IndexUnchecked(text)) return core::Ok();
  return Reparse(text);
}

const JNode* JDoc::Find(const JNode& obj, std::string_view key) const {
  const JNode* found = nullptr;
  for (uint32_t i = 0; i < obj.count; ++i) {
    if (StringEquals(Key(obj, i), key)) found = &Val(obj, i);  // the last one wins
  }
  return found;
}

namespace {

uint32_t Hex4(std::string_view s) {
  uint32_t v = 0;
  for (char c : s.substr(0, 4)) {
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= c - '0';
    else if (c >= 'a' && c <= 'f')
      v |= c - 'a' + 10;
    else
      v |= c - 'A' + 10;
  }
  return v;
}

}  // namespace

std::string StringValue(const JNode& n) {
  std::string out;
  AssignStringValue(n, out);
  return out;
}

void AssignStringValue(const JNode& n, std::string& out) {
  std::string_view s = n.text.substr(1, n.text.size() - 2);
  if (!n.escaped) {
    out.assign(s);
    return;
  }
  out.clear();
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out.push_back(s[i]);
      continue;
    }
    char e = s[++i];
    switch (e) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        uint32_t cp = Hex4(s.substr(i + 1));
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00) {
          if (i + 6 < s.size() + 1 && s.substr(i + 1, 2) == "\\u") {
            uint32_t lo = Hex4(s.substr(i + 3));
            if (lo >= 0xDC00 && lo < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
              i += 6;
            } else {
              cp = 0xFFFD;
            }
          } else {
            cp = 0xFFFD;
          }
        } else if (cp >= 0xDC00 && cp < 0xE000) {
          cp = 0xFFFD;
        }
        core::AppendUTF8(out, cp);
        break;
      }
      default: out.push_back(e); break;
    }
  }
}

bool StringEquals(const JNode& n, std::string_view s) {
  if (n.kind != JKind::String) return false;
  if (!n.escaped) return n.text.substr(1, n.text.size() - 2) == s;
  return StringValue(n) == s;
}

const char* KindName(JKind k) {
  switch (k) {
    case JKind::Null: return "null";
    case JKind::Bool: return "bool";
    case JKind::Number: return "number";
    case JKind::String: return "string";
    case JKind::Array: return "array";
    case JKind::Object: return "object";
  }
  return "value";
}

void Writer::Int(int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

core::Status Writer::Float32(float v) {
  if (!std::isfinite(v)) return core::Fail(fmt::format("json: unsupported value: {}", FormatFloat32Param(v)));
  out_.append(FormatFloat32JSON(v));
  return core::Ok();
}

core::Status Writer::Float64(double v) {
  if (!std::isfinite(v)) return core::Fail("json: unsupported value: non-finite number");
  out_.append(FormatFloat64JSON(v));
  return core::Ok();
}

void Writer::String(std::string_view s) { core::AppendJSONString(out_, s); }

Any::Any(const nlohmann::json& v) {
  if (!v.is_null()) text_ = v.dump();
}

namespace {

// A number's decimal value as sign, significant digits and the power of ten
// of the first one, so "1.50", "15e-1" and "1.5" compare equal.
struct Decimal {
  bool negative = false;
  std::string digits;
  long exponent = 0;
  bool operator==(const Decimal&) const = default;
};

Decimal DecimalOf(std::string_view t) {
  Decimal d;
  size_t i = 0;
  if (i < t.size() && t[i] == '-') {
    d.negative = true;
    ++i;
  }
  long point = 0;  // digits before the decimal point
  bool seen_point = false;
  long leading_zeros = 0;
  for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
    if (t[i] == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_point) ++point;
    if (d.digits.empty() && t[i] == '0') {
      ++leading_zeros;
      continue;
    }
    d.digits.push_back(t[i]);
  }
  long e = 0;
  if (i < t.size()) {
    ++i;
    bool neg = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    for (; i < t.size() && e < 100000; ++i) e = e * 10 + (t[i] - '0');
    if (neg) e = -e;
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) return Decimal{};  // zero, whatever its sign or form
  d.exponent = point - leading_zeros + e;
  return d;
}

// What the library keeps of a number, as JSON text.
std::string LibraryForm(std::string_view t) {
  if (t.find_first_of(".eE") == std::string_view::npos) {
    int64_t i = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), i);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return std::string(t);
    uint64_t u = 0;
    r = std::from_chars(t.data(), t.data() + t.size(), u);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return std::string(t);
  }
  double d = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), d);
  if (r.ec != std::errc() || !std::isfinite(d)) return "";
  return FormatFloat64JSON(d);
}

bool KeepsDigits(std::string_view t) { return DecimalOf(LibraryForm(t)) == DecimalOf(t); }

core::Json NumberJson(std::string_view t) {
  if (t.find_first_of(".eE") == std::string_view::npos) {
    int64_t i = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), i);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return core::Json(i);
    uint64_t u = 0;
    r = std::from_chars(t.data(), t.data() + t.size(), u);
    if (r.ec == std::errc() && r.ptr == t.data() + t.size()) return core::Json(u);
  }
  if (KeepsDigits(t)) {
    double d = 0;
    std::from_chars(t.data(), t.data() + t.size(), d);
    return core::Json(d);
  }
  return core::Json::Number(std::string(t));
}

core::Json FromNode(const JDoc& doc, const JNode& n) {
  switch (n.kind) {
    case JKind::Null: return core::Json();
    case JKind::Bool: return core::Json(n.truth);
    case JKind::Number: return NumberJson(n.text);
    case JKind::String: return core::Json(StringValue(n));
    case JKind::Array: {
      core::Json a = core::Json::Array();
      for (uint32_t i = 0; i < n.count; ++i) a.push_back(FromNode(doc, doc.Elem(n, i)));
      return a;
    }
    case JKind::Object: {
      // Sorted, the last of a repeated key winning: as the library reads it.
      std::map<std::string, const JNode*> members;
      for (uint32_t i = 0; i < n.count; ++i) members[StringValue(doc.Key(n, i))] = &doc.Val(n, i);
      core::Json o = core::Json::Object();
      for (const auto& [k, v] : members) o[k] = FromNode(doc, *v);
      return o;
    }
  }
  return core::Json();
}

}  // namespace

core::Result<Any> Any::FromJSON(std::string_view text) {
  // The depth-limited reader looks first: a value that passes it can be
  // read, compared, printed and freed by recursive code.
  auto doc = JDoc::Parse(text);
  if (!doc) return core::Fail(doc.error());
  if (doc->root().kind == JKind::Null) return Any();
  return FromReadJSON(text);
}

namespace {

// True when the library certainly takes a text the reader took: it refuses
// only what such a text lacks here (bytes past ASCII, \u escapes whose
// surrogates it pairs, numbers too large for a double: an exponent or a long
// run of digits). Anything else is put to the library.
bool LibraryTakes(std::string_view t) {
  size_t digits = 0;
  char prev = 0;
  for (char ch : t) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) return false;
    if (c >= '0' && c <= '9') {
      if (++digits > 300) return false;
    } else {
      if ((c == 'e' || c == 'E') && digits != 0) return false;
      if (c == 'u' && prev == '\\') return false;
      digits = 0;
    }
    prev = ch;
  }
  return true;
}

// Where and why the library refused a text, for the program to say in its
// own words; every value it reads is let go.
struct Refusal : nlohmann::json_sax<nlohmann::json> {
  bool refused = false;
  int id = 0;         // the library's error number
  size_t at = 0;      // offset of the token it refused
  std::string token;  // that token, as far as it was read
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& ex) override {
    refused = true;
    id = ex.id;
    token = last_token;
    at = position >= last_token.size() ? position - last_token.size() : 0;
    return false;
  }
};

}  // namespace

core::ErrorParts NumberQuote(std::string_view text) {
  // Longer than any number a service means as one (an exact double's
  // decimal form is some 60 characters).
  constexpr size_t kQuoted = 100;
  if (text.size() <= kQuoted) return {"number ", core::ServiceText(std::string(text))};
  const auto digits = std::count_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  return {fmt::format("number of {} digits", digits)};
}

core::Result<Any> Any::FromReadJSON(std::string_view text) {
  // The library refuses some texts the reader takes (ill-formed UTF-8 in a
  // string); Value() must never meet one.
  if (!LibraryTakes(text) && !nlohmann::json::accept(text)) {
    // Said in the program's words: the library's words quote the bytes it
    // read last, which may be unfit to print or as long as the reply.
    Refusal r;
    nlohmann::json::sax_parse(text, &r);
    if (!r.refused) return core::Fail("json: invalid value");
    const std::string where = fmt::format("invalid JSON at offset {}: ", r.at);
    if (r.id == 406) {
      core::ErrorParts parts = NumberQuote(r.token);
      parts.insert(parts.begin(), where);
      parts.emplace_back(" out of range");
      return core::Fail(core::Said(std::move(parts)));
    }
    if (r.token.starts_with('"')) {
      return core::Fail(where + (r.token.find("\\u") != std::string::npos
                                     ? "a \\u escape in a string is half of a surrogate pair"
                                     : "ill-formed UTF-8 in a string"));
    }
    return core::Fail(where + "invalid value");
  }
  Any a;
  a.text_ = std::string(text);
  return a;
}

core::Json ToJson(const Any& v) {
  if (!v.HasValue()) return core::Json();
  auto doc = JDoc::Parse(v.Text());
  return doc ? FromNode(*doc, doc->root()) : core::Json();
}

core::Json ToJson(const JDoc& doc, const JNode& n) { return FromNode(doc, n); }

nlohmann::json Any::Value() const {
  if (text_.empty()) return nullptr;
  nlohmann::json j = nlohmann::json::parse(text_, nullptr, /*allow_exceptions=*/false);
  return j.is_discarded() ? nlohmann::json() : j;
}

std::string Any::Dump() const {
  Writer w;
  if (!WriteAny(*this, w)) return "null";
  return std::move(w.out());
}

core::Status WriteAny(const Any& v, Writer& w) {
  if (!v.HasValue()) {
    w.Null();
    return core::Ok();
  }
  return WriteAny(v.Value(), w);
}

bool Any::operator==(const Any& o) const { return Value() == o.Value(); }

core::Status WriteAny(const nlohmann::json& v, Writer& w) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: w.Null(); return core::Ok();
    case nlohmann::json::value_t::boolean: w.Bool(v.get<bool>()); return core::Ok();
    case nlohmann::json::value_t::number_integer: w.Int(v.get<int64_t>()); return core::Ok();
    case nlohmann::json::value_t::number_unsigned: w.Raw(std::to_string(v.get<uint64_t>())); return core::Ok();
    case nlohmann::json::value_t::number_float: return w.Float64(v.get<double>());
    case nlohmann::json::value_t::string: w.String(v.get_ref<const std::string&>()); return core::Ok();
    case nlohmann::json::value_t::binary: w.Null(); return core::Ok();
    case nlohmann::json::value_t::array: {
      w.Char('[');
      bool first = true;
      for (const auto& e : v) {
        if (!first) w.Char(',');
        first = false;
        if (auto st = WriteAny(e, w); !st) return st;
      }
      w.Char(']');
      return core::Ok();
    }
    case nlohmann::json::value_t::object: {
      w.Char('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) w.Char(',');
        first = false;
        w.String(it.key());
        w.Char(':');
        if (auto st = WriteAny(it.value(), w); !st) return st;
      }
      w.Char('}');
      return core::Ok();
    }
  }
  return core::Ok();
}

}  // namespace clients::runtime
