#include "internal/core/jsonstream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "internal/core/jsontext.h"

namespace core {
namespace {

// The string escaper as it was when it looked at each byte in turn: the
// model the escaper is compared with.
// Length of the valid UTF-8 sequence at s[i], or 0, from the definition:
// a lead byte and its continuation bytes spelling a scalar value in its
// shortest form.
size_t ModelUTF8Len(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len = 0;
  std::uint32_t cp = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    len = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b & 0x3F);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void ModelAppendJSONString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    // Eight bytes at a time while none of them needs a look (a byte marked
    // here may not need one; one that needs it is always marked).
    while (i + 8 <= s.size()) {
      constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      uint64_t look = w | (w - ones * 0x20);
      for (const char m : {'"', '\\', '<', '>', '&'}) look |= (w ^ (ones * static_cast<unsigned char>(m))) - ones;
      if ((look & highs) != 0) break;
      i += 8;
    }
    if (i >= s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
      ++i;
      continue;
    }
    if (c < 0x80) {
      out.append(s.substr(start, i - start));
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
          out.append("\\u00");
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
      }
      start = ++i;
      continue;
    }
    size_t n = ModelUTF8Len(s, i);
    if (n == 0) {
      out.append(s.substr(start, i - start));
      out.append("\\ufffd");
      start = ++i;
      continue;
    }
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      out.append(s.substr(start, i - start));
      out.append(static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
      start = i + 3;
    }
    i += n;
  }
  out.append(s.substr(start));
  out.push_back('"');
}

std::string Hex(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    constexpr const char* digits = "0123456789abcdef";
    out += digits[c >> 4];
    out += digits[c & 0xF];
    out += ' ';
  }
  return out;
}

// AppendJSONString's text of `s` through both its entry points, against the
// model's. `s` is read from inside a buffer whose bytes before and after it
// need escapes, so a read past either end shows; `room` is the room the
// buffer has before it must grow.
::testing::AssertionResult SameAsModel(std::string_view s, std::size_t room) {
  const std::string framed = std::string(32, '"') + std::string(s) + std::string(32, '\x01');
  const std::string_view in(framed.data() + 32, s.size());
  std::string want = "[1,";
  ModelAppendJSONString(want, in);
  std::string got = "[1,";
  AppendJSONString(got, in);
  TextBuffer buf;
  buf.bytes = "[1," + std::string(room, '#');
  buf.size = 3;
  AppendJSONString(buf, in);
  if (got == want && buf.Text() == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "input " << Hex(s) << "(room " << room << ")\n  model  " << want
                                       << "\n  string " << got << "\n  buffer " << buf.Text();
}

// What generated texts are made of: plain bytes, every byte that needs an
// escape, valid UTF-8 of each length (U+2028 and U+2029 and their
// neighbours among them), and invalid sequences: stray continuation bytes,
// cut sequences, overlong forms, surrogates, code points above U+10FFFF and
// bytes no UTF-8 has.
std::vector<std::string> Pieces() {
  std::vector<std::string> p = {"a",
                                "Z",
                                " ",
                                "~",
                                "/",
                                "\x7f",
                                "\"",
                                "\\",
                                "<",
                                ">",
                                "&",
                                "=",
                                "'",
                                "\x21",
                                "\x23",
                                "\x3b",
                                "\x3d",
                                "\x3f",
                                "\x5b",
                                "\x5d",
                                "\x25",
                                "\x27",
                                "\xc2\x80",
                                "\xdf\xbf",
                                "\xc3\xa9",
                                "\xe0\xa0\x80",
                                "\xe2\x80\xa8",
                                "\xe2\x80\xa9",
                                "\xe2\x80\xa7",
                                "\xe2\x80\xaa",
                                "\xe2\x81\xa8",
                                "\xe3\x80\xa8",
                                "\xe2\x82\xac",
                                "\xed\x9f\xbf",
                                "\xee\x80\x80",
                                "\xef\xbf\xbd",
                                "\xef\xbf\xbf",
                                "\xf0\x90\x80\x80",
                                "\xf4\x8f\xbf\xbf",
                                "\xf3\xa0\x80\x81",
                                "\x80",
                                "\xbf",
                                "\xc0\xaf",
                                "\xc1\xbf",
                                "\xc2",
                                "\xdf",
                                "\xe2\x80",
                                "\xe2",
                                "\xef\xbf",
                                "\xf0\x90\x80",
                                "\xf0\x90",
                                "\xf4",
                                "\xe0\x80\x80",
                                "\xe0\x9f\xbf",
                                "\xed\xa0\x80",
                                "\xed\xbf\xbf",
                                "\xf0\x80\x80\x80",
                                "\xf0\x8f\xbf\xbf",
                                "\xf4\x90\x80\x80",
                                "\xf5\x80\x80\x80",
                                "\xf8",
                                "\xfe",
                                "\xff"};
  for (int c = 0; c < 0x20; ++c) p.emplace_back(1, static_cast<char>(c));
  return p;
}

// Writes `doc` through the stream the way a page is written: an object's
// members one by one, an array's elements one by one, a scalar whole; with
// `pieces`, strings and integers as the records' writers hand them (String,
// Int), each ended as a value.
void Stream(JSONStream& js, const Json& doc, bool pieces = false) {
  if (doc.kind() == Json::Kind::Object) {
    js.BeginObject();
    for (const auto& [k, v] : doc.Members()) {
      js.Key(k);
      Stream(js, v, pieces);
    }
    js.End();
  } else if (doc.kind() == Json::Kind::Array) {
    js.BeginArray();
    for (const auto& e : doc.Items()) Stream(js, e, pieces);
    js.End();
  } else if (pieces && doc.kind() == Json::Kind::String) {
    js.String(doc.AsString());
    js.EndValue();
  } else if (pieces && doc.kind() == Json::Kind::Int) {
    js.Int(doc.AsInt());
    js.EndValue();
  } else {
    js.Value(doc);
  }
}

// What a stream with a buffer of `buffer` bytes puts out for `write(js)`,
// and in how many writes.
struct Written {
  std::string text;
  int writes = 0;
  bool finished = false;
  // Pieces before the last that end inside a line holding a line end: they
  // leave what went out cut while the rest is made.
  int cut = 0;
  std::vector<bool> pending_cut;
};
template <class Write>
Written WriteThrough(std::size_t buffer, Write&& write) {
  Written w;
  JSONStream js(
      [&w](std::string_view t) {
        // The piece before this one was not the last.
        if (!w.pending_cut.empty() && w.pending_cut.back()) ++w.cut;
        w.pending_cut.push_back(!t.ends_with('\n') && t.find('\n') != std::string_view::npos);
        w.text += t;
        ++w.writes;
        return true;
      },
      buffer);
  write(js);
  w.finished = js.Finish().has_value();
  return w;
}

TEST(JSONStream, WritesTheBytesOfTheWholeDocument) {
  Json rec = Json::Object();
  rec["id"] = "p<1>&\u2028";
  rec["n"] = 3;
  rec["f"] = 0.1;
  rec["big"] = Json::Number("123456789012345678901234567890");
  rec["tags"] = Json::Array({Json("a"), Json(nullptr), Json(true)});
  rec["empty"] = Json::Object();
  Json page = Json::Object();
  page["docs"] = Json::Array({rec, rec});
  page["none"] = Json::Array();
  page["totalDocs"] = 2;
  page["nested"] = Json{{"a", Json::Array({Json::Array({Json(1)})})}};
  const std::vector<Json> docs = {page,          Json::Array(), Json::Object(),     Json(nullptr),
                                  Json("x\x01"), rec,           Json::Array({page})};
  for (const auto& doc : docs) {
    // A tiny buffer flushes at every value.
    for (std::size_t buffer : {std::size_t{1}, std::size_t{64 * 1024}}) {
      const Written w = WriteThrough(buffer, [&](JSONStream& js) { Stream(js, doc); });
      ASSERT_TRUE(w.finished);
      EXPECT_EQ(w.text, FormatJSON(doc) + "\n");
      EXPECT_EQ(w.cut, 0);
      if (buffer == 1 && doc.size() > 0) {
        EXPECT_GE(w.writes, 2);
      }
    }
  }
}

TEST(JSONString, EveryPieceAtEveryPlaceInAPlainRunIsWrittenAsTheModelWritesIt) {
  // Each piece at every offset from the start and from the end of plain
  // runs up to 40 bytes long: every position against the eight- and
  // sixteen-byte steps of the scan, and every length its tails handle.
  for (const auto& piece : Pieces()) {
    for (std::size_t len = 0; len <= 40; ++len) {
      for (std::size_t at = 0; at <= len; ++at) {
        const std::string s = std::string(at, 'x') + piece + std::string(len - at, 'y');
        ASSERT_TRUE(SameAsModel(s, s.size() + 2));
        ASSERT_TRUE(SameAsModel(s, 0));
      }
    }
  }
}

TEST(JSONString, GeneratedTextsAreWrittenAsTheModelWritesThem) {
  std::mt19937 rng(20261218);
  const auto pieces = Pieces();
  const auto below = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  // Every text of one and two bytes.
  for (int a = 0; a < 256; ++a) {
    ASSERT_TRUE(SameAsModel(std::string(1, static_cast<char>(a)), 0));
    for (int b = 0; b < 256; ++b) ASSERT_TRUE(SameAsModel(std::string{static_cast<char>(a), static_cast<char>(b)}, 0));
  }
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    switch (round % 4) {
      case 0:  // random bytes
        for (std::size_t n = below(80); n > 0; --n) s += static_cast<char>(below(256));
        break;
      case 1:  // random bytes, mostly ASCII, now and then from 0x80
        for (std::size_t n = below(80); n > 0; --n) s += static_cast<char>(below(8) ? 0x20 + below(0x60) : below(256));
        break;
      case 2:  // pieces with plain runs between them
        for (std::size_t n = 1 + below(12); n > 0; --n) s += std::string(below(20), 'p') + pieces[below(pieces.size())];
        break;
      default:  // pieces side by side, cut anywhere
        for (std::size_t n = 1 + below(30); n > 0; --n) s += pieces[below(pieces.size())];
        s.resize(below(s.size() + 1));
    }
    ASSERT_TRUE(SameAsModel(s, below(3) ? s.size() + 2 : below(s.size() + 1)));
  }
  // Long plain runs with a few pieces in them, and texts that are escapes
  // through and through, which make the buffer grow again and again.
  for (int round = 0; round < 200; ++round) {
    std::string s(1000 + below(5000), 'r');
    for (std::size_t n = below(4); n > 0; --n) s.insert(below(s.size() + 1), pieces[below(pieces.size())]);
    ASSERT_TRUE(SameAsModel(s, below(2) ? 0 : s.size() + 2));
    std::string all;
    while (all.size() < 3000) all += pieces[below(pieces.size())];
    ASSERT_TRUE(SameAsModel(all, 0));
    ASSERT_TRUE(SameAsModel(std::string(1000 + below(3000), "<\x01\"&"[round % 4]), below(2) ? 0 : 100));
  }
}

// A document of members, arrays, strings and numbers, nested up to `depth`
// levels, its strings of every kind of piece.
Json Generated(std::mt19937& rng, int depth) {
  const auto below = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  static const auto pieces = Pieces();
  const auto text = [&] {
    std::string s;
    for (std::size_t n = below(6); n > 0; --n) s += std::string(below(24), 'k') + pieces[below(pieces.size())];
    return s;
  };
  switch (depth > 0 ? below(6) : 2 + below(4)) {
    case 0: {
      Json o = Json::Object();
      for (std::size_t n = below(5); n > 0; --n) o[text()] = Generated(rng, depth - 1);
      return o;
    }
    case 1: {
      std::vector<Json> items;
      for (std::size_t n = below(5); n > 0; --n) items.push_back(Generated(rng, depth - 1));
      return Json::Array(std::move(items));
    }
    case 2: return Json(text());
    case 3: {
      const std::int64_t ints[] = {0, -1, 7, std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max()};
      return Json(ints[below(5)]);
    }
    case 4: return Json(0.1 * static_cast<double>(below(1000)));
    default: return below(2) ? Json(nullptr) : Json(true);
  }
}

TEST(JSONStream, GeneratedDocumentsAreTheBytesOfTheirWholeText) {
  std::mt19937 rng(1812);
  for (int round = 0; round < 300; ++round) {
    // Deep enough for indents past the sixteen spaces written at once.
    const Json doc = Generated(rng, 1 + round % 12);
    for (std::size_t buffer : {std::size_t{1}, std::size_t{7}, std::size_t{300}, std::size_t{64 * 1024}}) {
      for (bool pieces : {false, true}) {
        const Written w = WriteThrough(buffer, [&](JSONStream& js) { Stream(js, doc, pieces); });
        ASSERT_TRUE(w.finished);
        ASSERT_EQ(w.text, FormatJSON(doc) + "\n") << "round " << round << ", buffer " << buffer;
        ASSERT_EQ(w.cut, 0) << "round " << round << ", buffer " << buffer;
      }
    }
  }
}

TEST(JSONStream, AFailedWriteIsReported) {
  JSONStream js([](std::string_view) { return false; }, 1);
  js.BeginArray();
  js.Value(Json("x"));
  js.End();
  auto st = js.Finish();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "failed to write JSON output");
}

}  // namespace
}  // namespace core
