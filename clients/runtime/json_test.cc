#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <vector>

#include "clients/runtime/call.h"
#include "clients/runtime/json.h"
#include "clients/runtime/time.h"

namespace clients::runtime {
namespace {

TEST(Writer, EscapesLikeTheOtherClients) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"<a href=\"x\">&</a>", R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e")"},
      {"line\u2028para\u2029", R"("line\u2028para\u2029")"},
      {"tab\tnl\ncr\rbs\\", R"("tab\tnl\ncr\rbs\\")"},
      {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
      {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
      {"bad\xff", R"("bad\ufffd")"},
      {"&", R"("\u0026")"},
      {">", R"("\u003e")"},
      {"\\", R"("\\")"},
      {"\x7f~ ", "\"\x7f~ \""},
  };
  for (const auto& c : cases) {
    Writer w;
    w.String(c.in);
    EXPECT_EQ(w.out(), c.out) << c.in;
    // The same text at every place among plain bytes, and twice.
    const std::string inner = c.out.substr(1, c.out.size() - 2);
    for (size_t before = 0; before < 17; ++before) {
      const std::string a(before, 'a'), b(23 - before, 'b');
      Writer placed;
      placed.String(a + c.in + b + c.in);
      EXPECT_EQ(placed.out(), "\"" + a + inner + b + inner + "\"") << before << " " << c.in;
    }
  }
}

TEST(Floats, ShortestThirtyTwoBitForms) {
  struct Case {
    float v;
    const char* json;
    const char* param;
  } cases[] = {
      {2.0f, "2", "2"},
      {0.05f, "0.05", "0.05"},
      {0.1f, "0.1", "0.1"},
      {1.5f, "1.5", "1.5"},
      {-3.25f, "-3.25", "-3.25"},
      {123456.0f, "123456", "123456"},
      {1234567.0f, "1234567", "1.234567e+06"},
      {0.0001f, "0.0001", "0.0001"},
      {0.00001f, "0.00001", "1e-05"},
      {1e-7f, "1e-7", "1e-07"},
      {1e21f, "1e+21", "1e+21"},
      {0.0f, "0", "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFloat32JSON(c.v), c.json) << c.v;
    EXPECT_EQ(FormatFloat32Param(c.v), c.param) << c.v;
  }
  EXPECT_EQ(ParamText(2.0), "2");  // 64-bit parameters at 32-bit precision
  Writer w;
  EXPECT_FALSE(w.Float32(std::numeric_limits<float>::quiet_NaN()));
}

TEST(Time, FormatsAndParsesRFC3339) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"2024-03-03T10:00:00.5Z", "2024-03-03T10:00:00.5Z"},
      {"2024-03-03T10:00:00Z", "2024-03-03T10:00:00Z"},
      {"2024-03-03T10:00:00.000Z", "2024-03-03T10:00:00Z"},
      {"2024-03-03T10:00:00.123456789+02:00", "2024-03-03T10:00:00.123456789+02:00"},
      {"2024-03-03T10:00:00-05:30", "2024-03-03T10:00:00-05:30"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    auto t = Time::Parse(c.in);
    ASSERT_TRUE(t) << c.in << ": " << t.error().Text();
    EXPECT_EQ(t->Format(), c.out);
  }
  EXPECT_EQ(Time().Format(), "0001-01-01T00:00:00Z");
  auto plus2 = Time::Parse("2024-03-03T12:00:00+02:00");
  auto utc = Time::Parse("2024-03-03T10:00:00Z");
  EXPECT_TRUE(plus2->Equal(*utc));
  for (const char* bad : {"2024-03-03T10:00:00", "2024-03-03", "2024-13-03T10:00:00Z", "2024-02-30T10:00:00Z",
                          "2024-03-03t10:00:00Z", "2024-03-03T10:00:00.Z", "x"}) {
    EXPECT_FALSE(Time::Parse(bad)) << bad;
  }
  EXPECT_FALSE(Time(-70000000000, 0).FormatJSON());  // year outside 0..9999
}

TEST(ScrubLoggedJSON, MasksSecretNamedMembersAtAnyDepth) {
  EXPECT_EQ(
      ScrubLoggedJSON(R"({"name":"k","token":"abc","nested":{"password":"p","list":[{"privateKey":"x"}]},)"
                      R"("clientSecret":"s","api_key":"a","apiKey":"b","credentials":{"u":1},"empty":null})"),
      R"({"name":"k","token":"[REDACTED]","nested":{"password":"[REDACTED]","list":[{"privateKey":"[REDACTED]"}]},)"
      R"("clientSecret":"[REDACTED]","api_key":"[REDACTED]","apiKey":"[REDACTED]","credentials":"[REDACTED]","empty":null})");
  EXPECT_EQ(ScrubLoggedJSON(R"({"log":"token=1 password: p"})"), R"({"log":"token=1 password: p"})");
}

TEST(Encoding, QueryPathAndContentTypes) {
  EXPECT_EQ(PathEscape("a/b c"), "a%2Fb%20c");
  EXPECT_EQ(PathEscape("a+b:c@d"), "a+b:c@d");
  EXPECT_EQ(PathEscape("$&=;,?#%"), "$&=%3B%2C%3F%23%25");
  EXPECT_EQ(QueryEscape("1 2+3&/"), "1+2%2B3%26%2F");

  QueryValues q = ParseQuery("b=2&a=1");
  q["a"].push_back("3");
  q["c"].push_back("x");
  q["f[x]"].push_back("1 2");
  EXPECT_EQ(EncodeQuery(q, true), "a=1&a=3&b=2&c=x&f[x]=1+2");
  EXPECT_EQ(EncodeQuery({{"f[x]", {"[v]"}}}, true), "f[x]=%5Bv%5D");
  EXPECT_EQ(EncodeQuery({{"f[x]", {"v"}}}, false), "f%5Bx%5D=v");

  EXPECT_EQ(SelectHeaderContentType({}), "");
  EXPECT_EQ(SelectHeaderContentType({"text/plain", "Application/JSON"}), "application/json");
  EXPECT_EQ(SelectHeaderContentType({"multipart/form-data"}), "multipart/form-data");
  EXPECT_EQ(SelectHeaderAccept({"text/plain", "application/xml"}), "text/plain,application/xml");
  EXPECT_EQ(SelectHeaderAccept({"text/plain", "application/json"}), "application/json");

  for (const char* ct :
       {"application/json; charset=utf-8", "text/json", "application/problem+json", "APPLICATION/JSON"})
    EXPECT_TRUE(IsJSONContentType(ct)) << ct;
  for (const char* ct : {"text/html", "", "application/octet-stream"}) EXPECT_FALSE(IsJSONContentType(ct)) << ct;
  EXPECT_TRUE(IsXMLContentType("application/atom+xml"));
  EXPECT_EQ(StandardStatusText(404), "404 Not Found");
}

// The registry's phrases, as the transport gives a status line without one;
// an unknown code keeps its blank.
TEST(Reader, StatusTextsAreTheTransportsOwn) {
  const struct {
    int code;
    const char* want;
  } cases[] = {{102, "102 Processing"},
               {103, "103 Early Hints"},
               {207, "207 Multi-Status"},
               {208, "208 Already Reported"},
               {226, "226 IM Used"},
               {305, "305 Use Proxy"},
               {506, "506 Variant Also Negotiates"},
               {510, "510 Not Extended"},
               {422, "422 Unprocessable Entity"},
               {599, "599 "}};
  for (const auto& c : cases) EXPECT_EQ(StandardStatusText(c.code), c.want) << c.code;
}

TEST(Reader, RefusesTooDeepDocuments) {
  std::string deep(kMaxJSONDepth + 10, '[');
  deep += std::string(kMaxJSONDepth + 10, ']');
  auto d = JDoc::Parse(deep);
  ASSERT_FALSE(d);
  EXPECT_NE(d.error().Text().find("nesting"), std::string::npos);
  EXPECT_FALSE(JDoc::Parse("{\"a\":1,}"));
  EXPECT_FALSE(JDoc::Parse("[1] x"));
  EXPECT_TRUE(JDoc::Parse(" {\"a\":[1,2.5e3,-0,true,null,\"\\u00e9\\ud83d\\ude00\"]} "));
}

template <class T>
std::string Why(const core::Result<T>& r) {
  return r ? std::string() : r.error().Text();
}

// Every reader of untrusted text refuses what the JSON reader refuses,
// before any recursive code sees it.
TEST(Reader, EveryEntryPointRefusesDeepInput) {
  constexpr size_t kDeep = 200000;
  auto nest = [](const std::string& open, const std::string& close, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += open;
    for (size_t i = 0; i < n; ++i) s += close;
    return s;
  };
  struct Case {
    const char* name;
    std::function<std::string()> read;  // the error text, "" on success
    const char* want;
  } cases[] = {
      {"document", [&] { return Why(JDoc::Parse(nest("[", "]", kDeep))); }, "JSON nesting deeper than 512"},
      {"free value", [&] { return Why(Any::FromJSON(nest("{\"k\":[", "]}", kDeep))); }, "JSON nesting deeper than 512"},
      {"XML", [&] { return Why(XmlToJson(nest("<a>", "</a>", kDeep))); }, "XML nesting deeper than 512"},
      {"XML just past the limit", [&] { return Why(XmlToJson(nest("<a>", "</a>", kMaxJSONDepth + 10))); },
       "XML nesting deeper than 512"},
  };
  for (const auto& c : cases) {
    std::string why = c.read();
    EXPECT_NE(why.find(c.want), std::string::npos) << c.name << ": " << why;
  }
  // Within the limit both readers still work.
  EXPECT_TRUE(XmlToJson(nest("<a>", "</a>", 100)));
  EXPECT_TRUE(Any::FromJSON(nest("[", "]", 100)));
}

// A NUL ends no XML document early: what follows it is read or refused,
// never dropped.
TEST(Reader, XMLWithANulIsRefused) {
  const std::string xml("<r><a>1</a></r>\0<b>2</b>", 24);
  EXPECT_EQ(Why(XmlToJson(xml)), "XML at offset 15: a NUL byte");
  EXPECT_EQ(Why(XmlToJson("<r><a>1</a></r>")), "");
}

}  // namespace
}  // namespace clients::runtime

namespace clients::runtime {
namespace {

// Free values printed through the document writer keep the digits they
// arrived with; numbers the library holds exactly print as before.
TEST(AnyToJson, ExactDigits) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"18446744073709551616", "18446744073709551616"},
      {"[1.0,0.1,-0,1e2,3.141592653589793238]", "[1,0.1,0,100,3.141592653589793238]"},
      {R"({"b":99999999999999999999,"a":{"x":2.00000000000000000001}})",
       R"({"a":{"x":2.00000000000000000001},"b":99999999999999999999})"},
      {R"({"b":1,"a":2.5})", R"({"a":2.5,"b":1})"},
      {"18446744073709551615", "18446744073709551615"},
  };
  for (const auto& c : cases) {
    auto a = Any::FromJSON(c.in);
    ASSERT_TRUE(a) << c.in;
    EXPECT_EQ(ToJson(*a).dump(), c.want) << c.in;
  }
  EXPECT_EQ(core::FormatJSON(core::Json::Number("123456789012345678901234567890")), "123456789012345678901234567890");
}

// A free value holds the text it was read from and reads its value back from
// it; what the library could not read back is refused when it arrives.
TEST(AnyValue, ReadsBackItsText) {
  const std::string text = R"( {"b": [1, "x\u00e9"], "a": null, "c": 2.5} )";
  auto a = Any::FromJSON(text);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Text(), text);
  EXPECT_EQ(a->Value(), nlohmann::json::parse(text));
  EXPECT_EQ(a->Dump(), "{\"a\":null,\"b\":[1,\"x\xC3\xA9\"],\"c\":2.5}");
  EXPECT_TRUE(*a == Any(nlohmann::json::parse(text)));
  EXPECT_FALSE(*a == Any(nlohmann::json(1)));

  for (const char* absent : {"null", " null "}) {
    auto n = Any::FromJSON(absent);
    ASSERT_TRUE(n) << absent;
    EXPECT_FALSE(n->HasValue()) << absent;
    EXPECT_EQ(n->Dump(), "null");
    EXPECT_TRUE(n->Value().is_null());
  }
  EXPECT_FALSE(Any(nlohmann::json()).HasValue());
  EXPECT_FALSE(Any::FromJSON("\"bad \xff\""));
  EXPECT_FALSE(Any::FromJSON("[1,"));
}

}  // namespace
}  // namespace clients::runtime

namespace clients::runtime {
namespace {

// A lazily read reply is checked as a whole when it is read: a fault inside
// a list element fails with the same text as a full read, before anything
// is decoded.
TEST(ParseLazy, ChecksEverythingIndexesOnlyTheTop) {
  for (const char* bad : {R"({"docs":[{"a":1},{"a":[1,]}]})", R"([[1],[2,"x]])", R"({"docs":[{"a":tru}]})"}) {
    auto full = JDoc::Parse(bad);
    auto lazy = JDoc::ParseLazy(bad);
    ASSERT_FALSE(full) << bad;
    ASSERT_FALSE(lazy) << bad;
    EXPECT_EQ(lazy.error().Text(), full.error().Text()) << bad;
  }
  std::string deep = "[" + std::string(kMaxJSONDepth, '[') + std::string(kMaxJSONDepth, ']') + "]";
  EXPECT_FALSE(JDoc::ParseLazy(deep));
  auto doc = JDoc::ParseLazy(R"({"docs":[{"a":[1,2]},3,[4]],"n":{"m":[5]}})");
  ASSERT_TRUE(doc);
  const JNode* docs = doc->Find(doc->root(), "docs");
  ASSERT_NE(docs, nullptr);
  EXPECT_TRUE(doc->Elem(*docs, 0).lazy);
  EXPECT_EQ(doc->Elem(*docs, 0).text, R"({"a":[1,2]})");
  EXPECT_FALSE(doc->Elem(*docs, 1).lazy);
  EXPECT_TRUE(doc->Elem(*docs, 2).lazy);
  EXPECT_FALSE(doc->Find(doc->root(), "n")->lazy);  // object members are indexed
}

// The quick reader of list elements takes what the full read takes and
// refuses what it refuses, with its text: mutated replies whose elements
// hold every kind of value, bad escapes, control and high bytes.
TEST(ParseLazy, TakesAndRefusesWhatAFullReadDoes) {
  const std::string seeds[] = {
      R"({"docs":[{"a":"x\u00e9y\/","b":[1,2.5e3,-0,true,false,null,{"z":[]}]},{"c":"\n\\\"q", "d" : { } ,"e":[ ]}],"n":1})",
      R"([[ "abcdefghijklmnop\t\"", {"k":{"l":[[],[{}]]}}, -12.5E-3 ], {"s":"\\", "t":"long string past eight bytes"},[0.5e+7]])",
  };
  const std::string alphabet =
      std::string("\"\\{}[],: \t\n01-.eE+truenlfasuUbx9Fg") + '\x01' + '\x1f' + '\x7f' + '\x80' + '\xff';
  std::mt19937 rng(79);
  int taken = 0, refused = 0;
  for (int i = 0; i < 60000; ++i) {
    std::string t = seeds[i % 2];
    for (int m = 1 + rng() % 3; m > 0; --m) {
      const size_t at = rng() % t.size();
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0: t[at] = c; break;
        case 1: t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), c); break;
        default: t.erase(t.begin() + static_cast<std::ptrdiff_t>(at)); break;
      }
      if (t.empty()) t = "[";
    }
    auto lazy = JDoc::ParseLazy(t);
    auto full = JDoc::Parse(t);
    ASSERT_EQ(bool(lazy), bool(full)) << t;
    if (!full) {
      EXPECT_EQ(lazy.error().Text(), full.error().Text()) << t;
      ++refused;
      continue;
    }
    ++taken;
    // Each element left lazy is exactly the text of that element.
    const JNode& root = lazy->root();
    if (root.kind != JKind::Array && root.kind != JKind::Object) continue;
    for (uint32_t k = 0; k < root.count; ++k) {
      const JNode& e = root.kind == JKind::Array ? lazy->Elem(root, k) : lazy->Val(root, k);
      const JNode& f = root.kind == JKind::Array ? full->Elem(full->root(), k) : full->Val(full->root(), k);
      EXPECT_EQ(e.text, f.text) << t;
    }
  }
  EXPECT_GT(taken, 3000);
  EXPECT_GT(refused, 30000);
}

}  // namespace
}  // namespace clients::runtime

namespace clients::runtime {
namespace {

// What the reader took but the library cannot read back, a free value
// refuses with the library's own words; the rest it keeps without asking.
// What the library refuses is refused, said in the program's words: the
// library's quote the bytes it last read, which may be unfit to print or a
// number of a whole reply's length.
TEST(AnyValue, RefusesWhatTheLibraryRefuses) {
  const std::string digits(400, '7');
  struct Case {
    std::string text;
    bool ok;
    std::string why;  // the refusal's text
  };
  const std::vector<Case> cases = {
      {R"({"a":[1,2.5,-0,true,null],"b":"plain \" \\ \n text"})", true, ""},
      {R"(["e5", "E", "1e", "\\u", 12])", true, ""},
      {"\"bad \xff\"", false, "invalid JSON at offset 0: ill-formed UTF-8 in a string"},
      {"[1, {\"k\": \"x\xc3\"}]", false, "invalid JSON at offset 10: ill-formed UTF-8 in a string"},
      {"\"caf\xc3\xa9\"", true, ""},
      {R"("\ud800")", false, "invalid JSON at offset 0: a \\u escape in a string is half of a surrogate pair"},
      {R"(["a", "\udc00x"])", false, "invalid JSON at offset 6: a \\u escape in a string is half of a surrogate pair"},
      {R"("\ud83d\ude00")", true, ""},
      {R"("\\ud800")", true, ""},
      {"[1e999]", false, "invalid JSON at offset 1: number 1e999 out of range"},
      {"[1E-999, 2e10]", true, ""},
      {"[" + digits + "]", false, "invalid JSON at offset 1: number of 400 digits out of range"},
      {"[-" + std::string(100000, '9') + "]", false, "invalid JSON at offset 1: number of 100000 digits out of range"},
      {"[0." + digits + "]", true, ""},
  };
  for (const auto& c : cases) {
    auto a = Any::FromJSON(c.text);
    EXPECT_EQ(a.has_value(), c.ok) << c.text;
    EXPECT_EQ(nlohmann::json::accept(c.text), c.ok) << c.text;
    if (!a) {
      EXPECT_EQ(a.error().Text(), c.why) << c.text;
    }
  }
  // Generated values: taken exactly when the library takes them.
  std::mt19937 rng(7);
  const std::string alphabet = "\"\\u0123456789eE.-+[]{},:ad \xc3\xa9\xff";
  int compared = 0, refused = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string t = R"({"k":["d\u00e9f",1.5e3,"x\\u12"],"n":-0.25,"s":"\ud83d\ude00"})";
    for (int m = rng() % 4; m >= 0; --m) t[rng() % t.size()] = alphabet[rng() % alphabet.size()];
    if (!JDoc::Parse(t)) continue;
    ++compared;
    auto a = Any::FromJSON(t);
    EXPECT_EQ(a.has_value(), nlohmann::json::accept(t)) << t;
    if (a) continue;
    ++refused;
    // Said in the program's words, naming where, and none of the bytes.
    static const std::regex own(R"(invalid JSON at offset \d+: (ill-formed UTF-8 in a string|a \\u escape in a )"
                                R"(string is half of a surrogate pair|number [-+.0-9eE]+ out of range))");
    EXPECT_TRUE(std::regex_match(a.error().Text(), own)) << t << "\n" << a.error().Text();
  }
  EXPECT_GT(compared, 1000);
  EXPECT_GT(refused, 100);
}

}  // namespace
}  // namespace clients::runtime

namespace clients::runtime {
namespace {

std::string Tree(const JDoc& d, const JNode& n) {
  std::string out = std::to_string(static_cast<int>(n.kind)) + (n.escaped ? "e" : "") + (n.truth ? "t" : "") +
                    (n.lazy ? "l" : "") + "<" + std::string(n.text) + ">";
  for (uint32_t i = 0; i < n.count; ++i) {
    if (n.kind == JKind::Object) out += Tree(d, d.Key(n, i)) + ":";
    out += Tree(d, n.kind == JKind::Object ? d.Val(n, i) : d.Elem(n, i)) + ",";
  }
  return out;
}

// A text the reader took is indexed again into the very tree a checking
// read builds: every list element of generated replies, and each reply whole.
TEST(Index, BuildsTheTreeACheckingReadBuilds) {
  const std::string seeds[] = {
      R"({"docs":[{"a":"x\u00e9y","b":[1,2.5e3,-0,true,false,null]},{"c":"\n\\\"q", "d" : { } , "e":[ ]}],"n":1})",
      R"([ "abcdefghijklmnop\t\"", {"k":{"l":[[],[{}]]}}, -12.5E-3 , "\\", "caf\u00e9 long string past eight bytes"])",
  };
  const std::string alphabet = "\"\\{}[],: \t\n01-.eEtrunlfasu";
  std::mt19937 rng(11);
  int indexed = 0;
  for (int i = 0; i < 40000; ++i) {
    std::string t = seeds[i % 2];
    for (int m = rng() % 4; m > 0; --m) {
      const size_t at = rng() % t.size();
      if (rng() % 2) {
        t[at] = alphabet[rng() % alphabet.size()];
      } else {
        t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), alphabet[rng() % alphabet.size()]);
      }
    }
    auto lazy = JDoc::ParseLazy(t);
    if (!lazy) continue;
    auto full = JDoc::Parse(t);
    ASSERT_TRUE(full) << t;
    JDoc again;
    ASSERT_TRUE(again.IndexUnchecked(t)) << t;
    EXPECT_EQ(Tree(again, again.root()), Tree(*full, full->root())) << t;
    for (uint32_t k = 0; k < lazy->root().count; ++k) {
      const JNode& e = lazy->root().kind == JKind::Array ? lazy->Elem(lazy->root(), k) : lazy->Val(lazy->root(), k);
      auto one = JDoc::Parse(e.text);
      ASSERT_TRUE(one) << e.text;
      ASSERT_TRUE(again.IndexUnchecked(e.text)) << e.text;
      EXPECT_EQ(Tree(again, again.root()), Tree(*one, one->root())) << e.text;
      ++indexed;
    }
  }
  EXPECT_GT(indexed, 10000);
  // Text the reader refuses is read checking: its fault is told as a read tells it.
  JDoc d;
  for (const char* bad : {"[1,", "{\"a\" 1}", "\"open", "[1]]", "tru"}) {
    auto st = d.Index(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().Text(), JDoc::Parse(bad).error().Text()) << bad;
  }
}

}  // namespace
}  // namespace clients::runtime
