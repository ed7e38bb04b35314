#include "internal/core/jsonstream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace core {
namespace {

// Writes `doc` through the stream the way a page is written: an object's
// members one by one, an array's elements one by one, a scalar whole.
void Stream(JSONStream& js, const Json& doc) {
  if (doc.kind() == Json::Kind::Object) {
    js.BeginObject();
    for (const auto& [k, v] : doc.Members()) {
      js.Key(k);
      Stream(js, v);
    }
    js.End();
  } else if (doc.kind() == Json::Kind::Array) {
    js.BeginArray();
    for (const auto& e : doc.Items()) Stream(js, e);
    js.End();
  } else {
    js.Value(doc);
  }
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
      std::string out;
      int writes = 0;
      JSONStream js(
          [&](std::string_view t) {
            out += t;
            ++writes;
            return true;
          },
          buffer);
      Stream(js, doc);
      ASSERT_TRUE(js.Finish());
      EXPECT_EQ(out, FormatJSON(doc) + "\n");
      if (buffer == 1 && doc.size() > 0) {
        EXPECT_GE(writes, 2);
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
