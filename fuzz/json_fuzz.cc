// The JSON reader on arbitrary bytes. Whatever it accepts, the runtime
// writer writes back, and that text reads back as the same tree (strings
// with invalid UTF-8 repaired as the writer repairs them); from the second
// write on, the text no longer changes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "clients/runtime/json.h"

namespace {

using clients::runtime::JDoc;
using clients::runtime::JKind;
using clients::runtime::JNode;
using clients::runtime::Writer;

[[noreturn]] void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "json oracle: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

// The writer writes numbers as given (Raw keeps the source text) and
// strings through its own escaping.
void Write(const JDoc& d, const JNode& n, Writer& w) {
  switch (n.kind) {
    case JKind::Null: w.Null(); break;
    case JKind::Bool: w.Bool(n.truth); break;
    case JKind::Number: w.Raw(n.text); break;
    case JKind::String: w.String(clients::runtime::StringValue(n)); break;
    case JKind::Array:
      w.Char('[');
      for (uint32_t i = 0; i < n.count; ++i) {
        if (i) w.Char(',');
        Write(d, d.Elem(n, i), w);
      }
      w.Char(']');
      break;
    case JKind::Object:
      w.Char('{');
      for (uint32_t i = 0; i < n.count; ++i) {
        if (i) w.Char(',');
        w.String(clients::runtime::StringValue(d.Key(n, i)));
        w.Char(':');
        Write(d, d.Val(n, i), w);
      }
      w.Char('}');
      break;
  }
}

// The text a string reads back as: the writer writes each byte that is not
// part of valid UTF-8 as U+FFFD.
std::string Repaired(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len != 0 && i + len <= s.size();
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; ok && k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      ok = (cc >> 6) == 0x2;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && cp >= kMin[len] && cp <= 0x10FFFF && (cp < 0xD800 || cp >= 0xE000);
    if (!ok) {
      out += "\xEF\xBF\xBD";
      i += 1;
      continue;
    }
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

bool SameString(const JNode& a, const JNode& b) {
  return Repaired(clients::runtime::StringValue(a)) == clients::runtime::StringValue(b);
}

bool Same(const JDoc& da, const JNode& a, const JDoc& db, const JNode& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case JKind::Null: return true;
    case JKind::Bool: return a.truth == b.truth;
    case JKind::Number: return a.text == b.text;
    case JKind::String: return SameString(a, b);
    case JKind::Array:
      if (a.count != b.count) return false;
      for (uint32_t i = 0; i < a.count; ++i)
        if (!Same(da, da.Elem(a, i), db, db.Elem(b, i))) return false;
      return true;
    case JKind::Object:
      if (a.count != b.count) return false;
      for (uint32_t i = 0; i < a.count; ++i) {
        if (!SameString(da.Key(a, i), db.Key(b, i))) return false;
        if (!Same(da, da.Val(a, i), db, db.Val(b, i))) return false;
      }
      return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto doc = JDoc::Parse(input);
  if (!doc) return 0;
  Writer first;
  Write(*doc, doc->root(), first);
  auto again = JDoc::Parse(first.out());
  if (!again) Fail("the written text does not read back", first.out());
  if (!Same(*doc, doc->root(), *again, again->root())) Fail("the tree read back differs", first.out());
  Writer second;
  Write(*again, again->root(), second);
  auto third_doc = JDoc::Parse(second.out());
  if (!third_doc) Fail("the second text does not read back", second.out());
  Writer third;
  Write(*third_doc, third_doc->root(), third);
  if (third.out() != second.out()) Fail("a third write differs", third.out());
  return 0;
}
