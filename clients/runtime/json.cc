#include "clients/runtime/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace clients::runtime {

class Parser {
 public:
  Parser(std::string_view s, JDoc& d) : s_(s), d_(d) {}

  core::Status Run() {
    d_.nodes_.reserve(s_.size() / 8 + 4);
    d_.nodes_.emplace_back();
    Skip();
    if (auto st = Value(0, 0); !st) return st;
    Skip();
    if (p_ != s_.size()) return Err("invalid character after top-level value");
    return core::Ok();
  }

 private:
  core::Status Err(std::string_view what) {
    if (p_ >= s_.size()) return core::Fail("unexpected end of JSON input");
    return core::Fail(fmt::format("invalid JSON at offset {}: {}", p_, what));
  }
  void Skip() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) ++p_;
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
        if (depth >= kMaxJSONDepth)
          return core::Fail(fmt::format("JSON nesting deeper than {} levels", kMaxJSONDepth));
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
    std::vector<uint32_t> kids;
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
          kids.push_back(k);
          if (auto st = Value(k, depth + 1); !st) return st;
          Skip();
          if (p_ >= s_.size() || s_[p_] != ':') return Err("expected ':' after object key");
          ++p_;
          Skip();
        }
        uint32_t v = New();
        kids.push_back(v);
        if (auto st = Value(v, depth + 1); !st) return st;
        Skip();
        if (p_ >= s_.size()) return Err("");
        if (s_[p_] == ',') {
          ++p_;
          continue;
        }
        if (s_[p_] == close) {
          ++p_;
          break;
        }
        return Err(obj ? "expected ',' or '}'" : "expected ',' or ']'");
      }
    }
    JNode& n = d_.nodes_[idx];
    n.kind = obj ? JKind::Object : JKind::Array;
    n.first = static_cast<uint32_t>(d_.kids_.size());
    n.count = static_cast<uint32_t>(obj ? kids.size() / 2 : kids.size());
    n.text = s_.substr(start, p_ - start);
    d_.kids_.insert(d_.kids_.end(), kids.begin(), kids.end());
    return core::Ok();
  }

  uint32_t New() {
    d_.nodes_.emplace_back();
    return static_cast<uint32_t>(d_.nodes_.size() - 1);
  }

  core::Status Str(bool& esc) {
    ++p_;
    while (p_ < s_.size()) {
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

  std::string_view s_;
  size_t p_ = 0;
  JDoc& d_;
};

core::Result<JDoc> JDoc::Parse(std::string_view text) {
  JDoc d;
  Parser p(text, d);
  if (auto st = p.Run(); !st) return core::Fail(st.error());
  return d;
}

const JNode* JDoc::Find(const JNode& obj, std::string_view key) const {
  const JNode* found = nullptr;
  for (uint32_t i = 0; i < obj.count; ++i) {
    if (StringEquals(Key(obj, i), key)) found = &Val(obj, i);  // the last one wins
  }
  return found;
}

namespace {

void AppendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

uint32_t Hex4(std::string_view s) {
  uint32_t v = 0;
  for (char c : s.substr(0, 4)) {
    v <<= 4;
    if (c >= '0' && c <= '9') v |= c - '0';
    else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
    else v |= c - 'A' + 10;
  }
  return v;
}

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t UTF8Len(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

std::string StringValue(const JNode& n) {
  std::string_view s = n.text.substr(1, n.text.size() - 2);
  if (!n.escaped) return std::string(s);
  std::string out;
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
        AppendUTF8(out, cp);
        break;
      }
      default: out.push_back(e); break;
    }
  }
  return out;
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

void Writer::String(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out_.push_back('"');
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
      ++i;
      continue;
    }
    if (c < 0x80) {
      out_.append(s.substr(start, i - start));
      switch (c) {
        case '"': out_.append("\\\""); break;
        case '\\': out_.append("\\\\"); break;
        case '\n': out_.append("\\n"); break;
        case '\r': out_.append("\\r"); break;
        case '\t': out_.append("\\t"); break;
        case '\b': out_.append("\\b"); break;
        case '\f': out_.append("\\f"); break;
        default:
          out_.append("\\u00");
          out_.push_back(hex[c >> 4]);
          out_.push_back(hex[c & 0xF]);
      }
      start = ++i;
      continue;
    }
    size_t n = UTF8Len(s, i);
    if (n == 0) {
      out_.append(s.substr(start, i - start));
      out_.append("\\ufffd");
      start = ++i;
      continue;
    }
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      out_.append(s.substr(start, i - start));
      out_.append(static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
      start = i + 3;
    }
    i += n;
  }
  out_.append(s.substr(start));
  out_.push_back('"');
}

namespace {

// Shortest digits and decimal exponent (value = 0.d1d2... * 10^dp, as
// d1.d2... * 10^(dp-1)).
struct Digits {
  bool neg = false;
  std::string d;  // no leading zeros; "0" for zero
  int exp = 0;    // exponent of the first digit
};

template <class F>
Digits Shortest(F v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, r.ptr - buf);
  Digits out;
  if (!s.empty() && s[0] == '-') {
    out.neg = true;
    s.remove_prefix(1);
  }
  size_t e = s.find('e');
  std::string_view mant = s.substr(0, e);
  for (char c : mant)
    if (c != '.') out.d.push_back(c);
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), out.exp);
  while (out.d.size() > 1 && out.d.back() == '0') out.d.pop_back();
  if (out.d == "0") out.exp = 0;
  return out;
}

std::string Plain(const Digits& g) {
  std::string out = g.neg ? "-" : "";
  int n = static_cast<int>(g.d.size());
  if (g.exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-g.exp - 1), '0');
    out += g.d;
  } else if (g.exp + 1 >= n) {
    out += g.d;
    out.append(static_cast<size_t>(g.exp + 1 - n), '0');
  } else {
    out += g.d.substr(0, g.exp + 1);
    out += '.';
    out += g.d.substr(g.exp + 1);
  }
  return out;
}

std::string Exp(const Digits& g, bool trim_leading_zero) {
  std::string out = g.neg ? "-" : "";
  out += g.d[0];
  if (g.d.size() > 1) {
    out += '.';
    out += g.d.substr(1);
  }
  out += 'e';
  out += g.exp < 0 ? '-' : '+';
  int a = g.exp < 0 ? -g.exp : g.exp;
  if (a < 10 && !(trim_leading_zero && g.exp < 0)) out += '0';
  out += std::to_string(a);
  return out;
}

}  // namespace

std::string FormatFloat32JSON(float v) {
  Digits g = Shortest(v);
  float a = std::fabs(v);
  if (a != 0 && (a < 1e-6f || a >= 1e21f)) return Exp(g, true);
  return Plain(g);
}

std::string FormatFloat64JSON(double v) {
  Digits g = Shortest(v);
  double a = std::fabs(v);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) return Exp(g, true);
  return Plain(g);
}

std::string FormatFloat32Param(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  Digits g = Shortest(v);
  if (g.exp < -4 || g.exp >= 6) return Exp(g, false);
  return Plain(g);
}

Any::Any(const nlohmann::json& v) {
  if (!v.is_null()) v_ = std::make_shared<const nlohmann::json>(v);
}

core::Result<Any> Any::FromJSON(std::string_view text) {
  try {
    return Any(nlohmann::json::parse(text));
  } catch (const std::exception& e) {
    return core::Fail(e.what());
  }
}

const nlohmann::json& Any::Value() const {
  static const nlohmann::json null_value;
  return v_ ? *v_ : null_value;
}

std::string Any::Dump() const {
  Writer w;
  if (!WriteAny(Value(), w)) return "null";
  return std::move(w.out());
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
