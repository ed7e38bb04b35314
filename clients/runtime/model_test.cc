// Model behaviour, over the sample document compiled by the generator.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "clients/sample/models.h"
#include "clients/sample/utils.h"

namespace clients::sample {
namespace {

// Gives back the encoded text, or the error's text behind "ERROR: ", so a failed encoding shows up
// as a readable mismatch in the EXPECT_EQ that called it.
std::string Json(const auto& m) {
  auto r = m.MarshalJSON();
  return r ? *r : "ERROR: " + r.error().Text();
}

TEST(Records, EncodeSortedWithThreeStateFields) {
  Pet p = NewPet("rex", {"u1"}, std::nullopt);
  // Constructor defaults; required nullable written as null; never-set optionals left out.
  EXPECT_EQ(Json(p), R"({"chatId":null,"name":"rex","nickname":"rex","photoUrls":["u1"],"vaccinated":false})");

  // A plain Pet skips NewPet, so the nickname and vaccinated defaults seen above are missing here.
  // The three required keys are still written, with the unset list as null rather than [].
  Pet q;
  EXPECT_EQ(Json(q), R"({"chatId":null,"name":"","photoUrls":null})");
  Circle zero;  // required numbers never set are written as zero
  EXPECT_EQ(Json(zero), R"({"kind":"","radius":0})");
  // From here each setter moves an optional field out of its unset state: tag becomes an explicit
  // null, friends an empty list written as [], and both must appear in the output, unlike fields
  // left alone.
  q.SetTagNil();
  q.SetFriends({});
  // 0.05f is not exactly 0.05; widened to double it would print as 0.05000000074505806. The
  // expected "weight":0.05 holds because the number is written with just the digits a float needs.
  q.SetWeight(0.05f);
  q.SetBorn(*runtime::Time::Parse("2024-03-03T10:00:00.5Z"));
  // The accessor's name and the JSON key differ: this value is written under "prevPage", and it
  // sorts by that key.
  q.SetPrevPageNumber(3);
  EXPECT_EQ(Json(q), R"({"born":"2024-03-03T10:00:00.5Z","chatId":null,"friends":[],"name":"",)"
                     R"("photoUrls":null,"prevPage":3,"tag":null,"weight":0.05})");
  // Unsetting is different from setting null: the key disappears from the output instead of being
  // written as null.
  q.UnsetTag();
  EXPECT_FALSE(q.HasTag());
  EXPECT_EQ(Json(q).find("\"tag\""), std::string::npos);
}

TEST(Records, ValueJsonCannotHoldFailsNamingItsField) {
  // JSON has no spelling for NaN or infinity, so the encoder has to refuse them instead of writing
  // text that no parser accepts.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
    Pet inner;
    inner.SetWeight(bad);
    Pet outer;
    // The bad value sits in the second friend. The error gathers one "Type.field: " prefix per
    // record it passes through on the way out, and the list index is not part of that path.
    outer.SetFriends({Pet{}, inner});
    auto r = outer.MarshalJSON();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Text().starts_with("Pet.friends: Pet.weight: json: unsupported value: ")) << r.error().Text();
  }
}

TEST(Records, DecodeChecksRequiredKeysInOrder) {
  // A number is quoted whole up to 100 characters; past that, the line
  // about it says its length.
  const std::string hundred = "1" + std::string(99, '0'), longer = hundred + "0";
  // Used with a minus sign it is still reported as 100000 digits, so the sign is not counted. With
  // "e1" after it the count is 100001: the exponent's digit counts, the letter e does not.
  const std::string huge(100000, '9');
  // The first three cases fix the order of the required-key check: name, then photoUrls, then
  // chatId, which is not the sorted order used for encoding. The value 2147483648 is one more than
  // an int32 can hold.
  struct Case {
    std::string in;
    std::string err;
  } cases[] = {
      {R"({})", "no value given for required property name"},
      {R"({"name":"a","chatId":null})", "no value given for required property photoUrls"},
      {R"({"name":"a","photoUrls":[]})", "no value given for required property chatId"},
      {R"({"name":1,"photoUrls":[],"chatId":null})",
       "json: cannot unmarshal number 1 into field Pet.name of type string"},
      {R"({"name":"a","photoUrls":[],"chatId":null,"status":"lost"})", "lost is not a valid PetStatus"},
      {R"({"name":"a","photoUrls":[],"chatId":null,"prevPage":2147483648})",
       "json: cannot unmarshal number 2147483648 into field Pet.prevPage of type int32"},
      {R"({"name":"a","photoUrls":[],"chatId":null,"prevPage":)" + hundred + "}",
       "json: cannot unmarshal number " + hundred + " into field Pet.prevPage of type int32"},
      {R"({"name":"a","photoUrls":[],"chatId":null,"prevPage":)" + longer + "}",
       "json: cannot unmarshal number of 101 digits into field Pet.prevPage of type int32"},
      {R"({"name":"a","photoUrls":[],"chatId":null,"prevPage":-)" + huge + "}",
       "json: cannot unmarshal number of 100000 digits into field Pet.prevPage of type int32"},
      {R"({"name":)" + huge + R"(e1,"photoUrls":[],"chatId":null})",
       "json: cannot unmarshal number of 100001 digits into field Pet.name of type string"},
      {R"({"name":"a","photoUrls":[],"chatId":null,"born":"yesterday"})",
       "parsing time \"yesterday\" as RFC 3339: invalid format"},
      {R"([1])", "json: cannot unmarshal array into value of type Pet"},
  };
  for (const auto& c : cases) {
    // The target starts with a known name, so a decoder that wrote fields before finding the error
    // would be caught by the GetName check below.
    Pet p = NewPet("keep", {}, std::nullopt);
    auto st = p.UnmarshalJSON(c.in);
    ASSERT_FALSE(st) << c.in;
    EXPECT_EQ(st.error().Text(), c.err) << c.in;
    EXPECT_EQ(p.GetName(), "keep");  // target unchanged on failure
  }
}

TEST(Records, DecodeKeepsStatesAndIgnoresUndeclaredKeys) {
  Pet p;
  ASSERT_TRUE(p.UnmarshalJSON(R"({"name":"a","ID":5,"photoUrls":null,"chatId":"c","tag":null,"unknown":{"x":1},)"
                              R"("friends":[{"name":"b","photoUrls":["x"],"chatId":null}],"extra":{"k":[1,"2"]},)"
                              R"("owner":{"name":"o","pet":{"name":"inner","photoUrls":[],"chatId":null}}})"));
  EXPECT_EQ(p.GetName(), "a");
  EXPECT_EQ(p.GetId(), 5);  // keys match fields ignoring case when no exact match
  // photoUrls is null in the text. That satisfies the required-key check, since the key is
  // present, and the getter still hands out a non-null pointer.
  EXPECT_FALSE(p.GetPhotoUrlsOk().first == nullptr);
  // An explicit null counts as set: HasTag is true while the pointer is null. An absent key, such
  // as weight below, gives false and the getter falls back to zero.
  EXPECT_TRUE(p.HasTag());
  EXPECT_EQ(p.GetTagOk().first, nullptr);
  EXPECT_EQ(p.GetChatId(), "c");
  EXPECT_FALSE(p.HasWeight());
  EXPECT_EQ(p.GetWeight(), 0);
  EXPECT_EQ(p.GetFriends().at(0).GetName(), "b");
  EXPECT_EQ(p.GetOwner().GetPet().GetName(), "inner");
  // The field holds free-form JSON, so the array mixing a number and a string must come back
  // exactly, without either being converted.
  EXPECT_EQ(p.GetExtra().Dump(), R"({"k":[1,"2"]})");
  EXPECT_FALSE(p.HasNickname());  // decoding applies no defaults
  // The map is indexed by JSON key and keeps an explicit null as a null entry; nested records can
  // be reached by key in the same way.
  auto m = p.ToMap();
  ASSERT_TRUE(m);
  EXPECT_TRUE((*m)["tag"].is_null());
  EXPECT_EQ((*m)["owner"]["name"], "o");
}

TEST(Records, AdditionalAndRefusedKeys) {
  Open o;
  ASSERT_TRUE(o.UnmarshalJSON(R"({"a":"x","b":2,"c":null})"));
  EXPECT_EQ(o.GetA(), "x");
  // Of the three keys, a goes to its declared field; b and c are kept as extras. The null of c is
  // kept too, which is why the count is 2 and not 1.
  EXPECT_EQ(o.AdditionalProperties.size(), 2u);
  // When an extra entry has the same key as a declared field, the extra one wins on encoding and
  // the key is written once.
  o.AdditionalProperties["a"] = runtime::Any(nlohmann::json("override"));
  EXPECT_EQ(Json(o), R"({"a":"override","b":2,"c":null})");

  Strict s;
  auto st = s.UnmarshalJSON(R"({"a":"x","in":1})");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "unknown property \"in\"");
  // Keys are matched ignoring case before they are judged unknown, so "A" fills the field a
  // instead of being refused.
  EXPECT_TRUE(s.UnmarshalJSON(R"({"A":"x"})"));
  // A refused key must leave the record as it was, just as other decoding failures do.
  Strict keep;
  keep.SetA("k");
  EXPECT_FALSE(keep.UnmarshalJSON(R"({"b":1})"));
  EXPECT_EQ(keep.GetA(), "k");
}

// Copies and moves go through the field table: every kind of field, the
// boxed ones of a reference cycle and the kept extra keys come along, and a
// copy is deep (changing it leaves the original alone).
template <class T>
void CheckCopiesAndMoves(const char* name, const char* doc) {
  T a;
  ASSERT_TRUE(a.UnmarshalJSON(doc)) << name;
  // Values are compared through their encoded text, so the document must set every field that the
  // copy is meant to prove.
  const std::string want = Json(a);
  T b(a);
  EXPECT_EQ(Json(b), want) << name << " copy";
  T c;
  c = b;
  // Going through a reference gives a self-assignment without the warning compilers raise for a
  // plain c = c. An assignment that cleared its target before reading the source would lose the
  // value here.
  T& same = c;
  c = same;  // self-assignment keeps the value
  EXPECT_EQ(Json(c), want) << name << " copy assignment";
  // After this move c is not read again, and the same goes for d after the move below: nothing is
  // assumed about what a moved-from record holds.
  T d(std::move(c));
  EXPECT_EQ(Json(d), want) << name << " move";
  T e;
  e = std::move(d);
  EXPECT_EQ(Json(e), want) << name << " move assignment";
  // The second check makes sure that b really was replaced; without it, the first would pass even
  // if the assignment had done nothing.
  b = T{};
  EXPECT_EQ(Json(a), want) << name << " original after the copy changed";
  EXPECT_NE(Json(b), want) << name;
}

TEST(Records, CopiesAndMovesKeepEveryField) {
  CheckCopiesAndMoves<Pet>("pet", R"({"name":"a","ID":5,"photoUrls":["p"],"chatId":null,"tag":null,)"
                                  R"("friends":[{"name":"b","photoUrls":["x"],"chatId":"c"}],"extra":{"k":[1,"2"]},)"
                                  R"("weight":0.5,"born":"2024-03-03T10:00:00Z",)"
                                  R"("owner":{"name":"o","pet":{"name":"inner","photoUrls":[],"chatId":null}}})");
  // A Version holds another Version as its parent, so the copy has to follow the chain through all
  // three levels.
  CheckCopiesAndMoves<Version>("cycle", R"({"id":"a","parent":{"id":"b","parent":{"id":"c"}}})");
  CheckCopiesAndMoves<Open>("extra keys", R"({"a":"x","b":2,"c":[null,{"d":1}]})");
}

TEST(Records, RecursiveDocumentsHitTheDepthLimit) {
  std::string doc;
  // 600 levels are enough to pass the limit; the exact limit is not fixed by this test, just that
  // the decoder reports it as an error instead of recursing on.
  int depth = 600;
  for (int i = 0; i < depth; ++i) doc += R"({"id":"v","parent":)";
  doc += "null";
  for (int i = 0; i < depth; ++i) doc += "}";
  Version v;
  auto st = v.UnmarshalJSON(doc);
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().Text().find("nesting deeper than"), std::string::npos);
  // The same object is decoded again after the failure, so a refused document must not leave it
  // unusable.
  ASSERT_TRUE(v.UnmarshalJSON(R"({"id":"a","parent":{"id":"b","parent":{"id":"c"}}})"));
  EXPECT_EQ(v.GetParent().GetParent().GetId(), "c");
  EXPECT_EQ(Json(v), R"({"id":"a","parent":{"id":"b","parent":{"id":"c"}}})");
}

TEST(Enums, ListsValuesAndChecks) {
  EXPECT_EQ(AllowedPetStatusEnumValues.size(), 3u);
  EXPECT_EQ(PETSTATUS_PENDING.String(), "pending");
  EXPECT_TRUE(PETSTATUS_SOLD.IsValid());
  // Enum values are compared with their letter case, unlike the keys of a record.
  EXPECT_FALSE(PetStatus("Sold").IsValid());
  EXPECT_EQ(*PetStatus("lost").MarshalJSON(), R"("lost")");  // written unchecked
  auto bad = NewPetStatusFromValue("lost");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "invalid value 'lost' for PetStatus: valid values are [available pending sold]");
  EXPECT_EQ(*NewPetStatusFromValue("sold"), PETSTATUS_SOLD);
  PetStatus s = PETSTATUS_SOLD;
  // The null is taken as an empty value, which then fails the enum check. That is why the message
  // begins with a space: the value printed before it is empty. The earlier value of s stays.
  auto st = s.UnmarshalJSON("null");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), " is not a valid PetStatus");
  EXPECT_EQ(s, PETSTATUS_SOLD);
  EXPECT_EQ(s.Ptr()->String(), "sold");
}

TEST(Unions, LocationElementsFollowTheAnyOfRule) {
  ValidationError e;
  // Each element is matched by its JSON type: the number 0 becomes an Int32 while the text "0"
  // stays a string. The null matches neither member and is still accepted, leaving the element
  // empty.
  ASSERT_TRUE(e.UnmarshalJSON(R"({"loc":["body",0,"0",null],"msg":"m","type":"t","input":{"a":1},"ctx":{"k":"v"}})"));
  const auto& loc = e.GetLoc();
  ASSERT_EQ(loc.size(), 4u);
  EXPECT_EQ(*loc[0].String, "body");
  EXPECT_FALSE(loc[0].Int32);
  EXPECT_EQ(*loc[1].Int32, 0);
  EXPECT_EQ(*loc[2].String, "0");
  EXPECT_FALSE(loc[3].Int32 || loc[3].String);
  // On its own, an empty union encodes successfully to empty text. Inside a document that text
  // would not be a JSON value, so encoding the enclosing record fails, as the end of this test
  // checks.
  EXPECT_EQ(*loc[3].MarshalJSON(), "");
  EXPECT_TRUE(e.HasInput());
  EXPECT_TRUE(e.HasCtx());
  // Each of these fits neither member: 1.5 is not whole, 2147483648 is one past the int32 range,
  // and the others are neither numbers nor strings. One such element fails the whole document, and
  // the message gives its index.
  for (const char* bad : {"1.5", "2147483648", "true", "{}", "[]"}) {
    ValidationError v;
    auto st = v.UnmarshalJSON(std::string(R"({"msg":"m","type":"t","loc":[)") + bad + "]}");
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().Text(), "loc[0]: data failed to match schemas in anyOf(LocationInner)") << bad;
  }
  ValidationError v;
  EXPECT_EQ(v.UnmarshalJSON(R"({"loc":[],"msg":"m"})").error().Text(), "no value given for required property type");
  // No key is required here, so a document with just an undeclared key decodes. An empty list
  // still counts as present.
  HTTPValidationError h;
  ASSERT_TRUE(h.UnmarshalJSON(R"({"other":1})"));
  EXPECT_FALSE(h.HasDetail());
  ASSERT_TRUE(h.UnmarshalJSON(R"({"detail":[]})"));
  EXPECT_TRUE(h.HasDetail());
  // A union with no member set cannot be written inside a document.
  ValidationError w = NewValidationError({LocationInner{}}, "m", "t");
  EXPECT_FALSE(w.MarshalJSON());
}

TEST(Unions, OneOfAnyOfAndDiscriminator) {
  Shape s;
  // The text has the keys of both members. The kind names square, so Square alone is decoded and
  // the extra radius does not make the match ambiguous.
  ASSERT_TRUE(s.UnmarshalJSON(R"({"kind":"square","side":2,"radius":1})"));
  EXPECT_TRUE(s.Square);
  EXPECT_FALSE(s.Circle);
  EXPECT_EQ(std::get<2>(s.GetActualInstance())->GetSide(), 2);
  // An unknown kind fails the union by name. A known kind whose member fails reports that member's
  // own error instead, as the missing radius below shows.
  EXPECT_EQ(s.UnmarshalJSON(R"({"kind":"hexagon"})").error().Text(),
            "data failed to match schemas in oneOf(Shape): unknown kind \"hexagon\"");
  EXPECT_EQ(s.UnmarshalJSON(R"({"kind":"circle"})").error().Text(), "no value given for required property radius");

  // A kind that is only a hint: unknown kinds try every member, a failing
  // named member reports the union.
  struct Hint {
    const char* in;
    const char* err;  // nullptr: decodes
    bool square;
  } hints[] = {
      {R"({"kind":"circle","radius":1})", nullptr, false},
      {R"({"kind":"hexagon","side":2})", nullptr, true},
      {R"({"kind":"Square","side":2})", nullptr, true},
      {R"({"kind":"circle","side":2})", "data failed to match schemas in oneOf(KindHint)", false},
      {R"({"kind":"hexagon"})", "data failed to match schemas in oneOf(KindHint)", false},
  };
  // In the fourth case the kind names circle, which fails for lack of a radius; the side would
  // have suited Square, but the other member is not tried once the kind is known. In the second
  // case hexagon is unknown, so trying the members finds Square.
  for (const auto& h : hints) {
    KindHint k;
    auto st = k.UnmarshalJSON(h.in);
    if (h.err) {
      // error() is read just when decoding failed; an unexpected success is compared as "<no
      // error>" and so shows up as a plain mismatch.
      EXPECT_EQ(st ? std::string("<no error>") : st.error().Text(), h.err) << h.in;
      EXPECT_FALSE(k.Circle || k.Square) << h.in;
      continue;
    }
    ASSERT_TRUE(st) << h.in;
    EXPECT_EQ(bool(k.Square), h.square) << h.in;
    EXPECT_EQ(bool(k.Circle), !h.square) << h.in;
  }

  // This union has no discriminator, so exactly one member must accept the text. Both side and
  // radius make two matches and neither makes none. A null also counts as two matches, because
  // each member takes it.
  PlainShape p;
  EXPECT_EQ(p.UnmarshalJSON(R"({"kind":"x","side":2,"radius":1})").error().Text(),
            "data matches more than one schema in oneOf(PlainShape)");
  EXPECT_EQ(p.UnmarshalJSON(R"({"kind":"x"})").error().Text(), "data failed to match schemas in oneOf(PlainShape)");
  EXPECT_EQ(p.UnmarshalJSON("null").error().Text(), "data matches more than one schema in oneOf(PlainShape)");
  ASSERT_TRUE(p.UnmarshalJSON(R"({"kind":"x","side":2})"));
  EXPECT_EQ(Json(p), R"({"kind":"x","side":2})");

  // A member that takes none of the keys encodes as {} and does not count.
  LooseOrOwner lo;
  ASSERT_TRUE(lo.UnmarshalJSON(R"({"name":"n"})"));
  EXPECT_TRUE(lo.Owner);
  EXPECT_FALSE(lo.Loose);

  PetOrOwner po;
  ASSERT_TRUE(po.UnmarshalJSON(R"({"name":"n"})"));  // not a Pet (required keys), so an Owner
  EXPECT_FALSE(po.Pet);
  EXPECT_TRUE(po.Owner);
  // The same object held an Owner from the decode before. Decoding null clears it, so no member of
  // an earlier value is left behind.
  ASSERT_TRUE(po.UnmarshalJSON("null"));
  EXPECT_FALSE(po.Pet || po.Owner);

  Texts t;
  // An empty object, empty text and null each mean that no value was given, and all of them
  // succeed.
  for (const char* empty : {"{}", "", "null"}) {
    ASSERT_TRUE(t.UnmarshalJSON(empty)) << empty;
    EXPECT_FALSE(t.ArrayOfString) << empty;
  }
  // The null inside the list becomes an empty string and keeps its place, so the list still has
  // two elements.
  ASSERT_TRUE(t.UnmarshalJSON(R"(["a",null])"));
  EXPECT_EQ(t.ArrayOfString->at(1), "");
  // An object with a key in it is an error, while an empty one is accepted, even with a space
  // between the braces. That last decode also has to leave the list from the earlier one unset.
  EXPECT_FALSE(t.UnmarshalJSON(R"({"a":1})"));
  ASSERT_TRUE(t.UnmarshalJSON("{ }"));
  EXPECT_FALSE(t.ArrayOfString);
}

TEST(Unions, SelectByKeyFallsBackToTheKeptMemberThenToShape) {
  struct Case {
    const char* in;
    const char* member;  // "owner", "open", "none", or the error text
    const char* out;
  };
  const Case cases[] = {
      {R"({"sort":"owner","name":"n","x":1})", "owner", R"({"name":"n"})"},
      {R"({"sort":"owner","name":3})", "open", R"({"name":3,"sort":"owner"})"},  // the named member fails
      {R"({"sort":"cat","a":"x"})", "open", R"({"a":"x","sort":"cat"})"},
      {R"({"name":"n"})", "open", R"({"name":"n"})"},
      {"null", "none", ""},
  };
  // In the first case sort names the owner member, and x and sort vanish from the output because
  // Owner does not keep them. With "name":3 that member fails and Open takes the text, keeping all
  // its keys. The fourth case has no sort, so it goes to Open although an Owner would fit too.
  for (const auto& c : cases) {
    Picked p;
    auto st = p.UnmarshalJSON(c.in);
    // The streamed text is evaluated just when the assertion fails, so error() is not called on a
    // status that succeeded.
    ASSERT_TRUE(st) << c.in << ": " << st.error().Text();
    // OwnerOnly is itself a union, so the outer pointer is tested before looking inside it for its
    // Owner.
    std::string got = p.OwnerOnly && p.OwnerOnly->Owner ? "owner" : p.Open ? "open" : "none";
    EXPECT_EQ(got, c.member) << c.in;
    // The "?" stands for a failed encoding, which keeps it apart from the empty text that the null
    // case encodes to successfully.
    EXPECT_EQ(p.MarshalJSON().value_or("?"), c.out) << c.in;
  }
  // Without a kept member the shape decides, and its messages stand.
  OwnerOnly o;
  ASSERT_TRUE(o.UnmarshalJSON(R"({"name":"n"})"));
  EXPECT_TRUE(o.Owner);
  EXPECT_EQ(o.UnmarshalJSON(R"({"sort":"x"})").error().Text(), "data failed to match schemas in oneOf(OwnerOnly)");
  // Both names must be one and the same type; this is settled at compile time, not when the test
  // runs.
  static_assert(std::is_same_v<OwnerTwin, Owner>);
}

TEST(Records, RequiredNullableListReadsItsOwnOutput) {
  Tagged t;
  EXPECT_EQ(Json(t), R"({"tags":null})");
  // The default record writes its required list as null and must be able to read that back. The
  // key being present is enough; the getter then reports the list as not set, whereas "{}" lacks
  // the key and is refused.
  ASSERT_TRUE(t.UnmarshalJSON(Json(t)));
  EXPECT_FALSE(t.GetTagsOk().second);
  EXPECT_EQ(t.UnmarshalJSON("{}").error().Text(), "no value given for required property tags");
}

TEST(Unions, KindSelectDecodesTheNamedMemberOnly) {
  Envelope e;
  // The envelope's "type" decides how params is decoded, even though it comes after params in the
  // text. Here pending selects Square, whatever the "kind" inside params says and although a
  // radius is present.
  ASSERT_TRUE(e.UnmarshalJSON(R"({"params":{"kind":"k","side":3,"radius":1},"type":"pending"})"));
  EXPECT_TRUE(e.GetParams().Square);
  EXPECT_FALSE(e.GetParams().Circle);
  struct Case {
    const char* in;
    const char* err;
  } cases[] = {
      {R"({"type":"lost","params":{}})", "lost is not a valid PetStatus"},
      {R"({"type":"sold","params":{}})", "\"type\" \"sold\" has no params kind"},
      {R"({"type":"available","params":null})",
       "\"params\" does not fit \"type\" \"available\": expected a JSON object"},
      {R"({"type":"available","params":{"kind":"k"}})",
       "\"params\" does not fit \"type\" \"available\": no value given for required property radius"},
  };
  // The status is checked before params is looked at, so an invalid type is reported by itself.
  // "sold" is a valid status with no member assigned to it. For "available" the selected member's
  // own error is put after a prefix naming both keys.
  for (const auto& c : cases) {
    auto st = e.UnmarshalJSON(c.in);
    ASSERT_FALSE(st) << c.in;
    EXPECT_EQ(st.error().Text(), c.err);
  }
}

TEST(Nullables, WrapperStates) {
  NullableInt32 n;
  EXPECT_FALSE(n.IsSet());
  // An unset wrapper and one set to null both encode as null, so the text cannot tell them apart
  // and IsSet has to.
  EXPECT_EQ(*n.MarshalJSON(), "null");
  ASSERT_TRUE(n.UnmarshalJSON("null"));
  EXPECT_TRUE(n.IsSet());
  EXPECT_EQ(n.Get(), nullptr);
  EXPECT_FALSE(n.UnmarshalJSON("2147483648"));
  EXPECT_TRUE(n.IsSet());
  // "1.0" has a whole value but is not written as an integer, so it is refused for an int32.
  EXPECT_FALSE(n.UnmarshalJSON("1.0"));
  ASSERT_TRUE(n.UnmarshalJSON("-7"));
  EXPECT_EQ(*n.Get(), -7);
  n.Unset();
  EXPECT_FALSE(n.IsSet());

  // As with a record's float field, the text has just the digits a float needs: 0.05 and not the
  // longer double expansion.
  NullableFloat32 f(std::optional<float>(0.05f));
  EXPECT_EQ(*f.MarshalJSON(), "0.05");
  NullableTime t;
  ASSERT_TRUE(t.UnmarshalJSON(R"("2024-05-01T12:30:00Z")"));
  EXPECT_EQ(*t.MarshalJSON(), R"("2024-05-01T12:30:00Z")");
  // A zoneless time is read as UTC where a date-time field is decoded.
  ASSERT_TRUE(t.UnmarshalJSON(R"("2024-05-01T12:30:00.5")"));
  EXPECT_EQ(*t.MarshalJSON(), R"("2024-05-01T12:30:00.5Z")");
  // The zone may be left out, but the seconds may not.
  EXPECT_FALSE(t.UnmarshalJSON(R"("2024-05-01T12:30")"));
  NullablePetStatus s;
  EXPECT_EQ(s.UnmarshalJSON(R"("x")").error().Text(), "x is not a valid PetStatus");
  NullableString str;
  EXPECT_FALSE(str.UnmarshalJSON("1"));
  // This wrapper was fresh, so the failed decode itself marked it as set. A wrapper therefore
  // differs from a record, which a failed decode leaves unchanged; callers must look at the
  // returned status, not at IsSet.
  EXPECT_TRUE(str.IsSet());
}

TEST(Records, RequiredNullableListAndPages) {
  Page p;
  EXPECT_EQ(Json(p), R"({"docs":null})");
  p.SetTags({});
  EXPECT_EQ(Json(p), R"({"docs":null,"tags":[]})");
  // Decoding replaces the whole record: the tags set above are not in this text, so they are gone
  // afterwards instead of being merged in.
  ASSERT_TRUE(p.UnmarshalJSON(R"({"docs":[]})"));
  EXPECT_FALSE(p.GetTagsOk().second);
  EXPECT_EQ(Json(p), R"({"docs":[]})");
}

}  // namespace
}  // namespace clients::sample

namespace clients::sample {
namespace {

// A viewed list gives, element by element, what building the list gives,
// and fails where building it fails.
TEST(ListView, ElementsComeOneAtATimeAsBuilt) {
  const std::string body =
      R"({"tags":["t"],"docs":[{"name":"a","photoUrls":[],"chatId":null,"extra":{"k":[1,2.50]}},)"
      R"({"name":"b","photoUrls":["u"],"chatId":"c","friends":[{"name":"f","photoUrls":[],"chatId":null}]},)"
      R"({"name":"c","photoUrls":[],"chatId":null,"attrs":{"x":"y"},"born":"2024-03-03T10:00:00"}]})";
  Page built;
  ASSERT_TRUE(runtime::Unmarshal(built, body));
  std::optional<Page> viewed;
  runtime::ListView view;
  // The record is decoded without its docs, which the view covers instead. The view is read
  // together with the same body later on, so that text has to be kept as long as the view is used.
  ASSERT_TRUE(runtime::UnmarshalViewed(viewed, body, "docs", view));
  ASSERT_TRUE(viewed.has_value());
  EXPECT_TRUE(view.engaged);
  EXPECT_TRUE(viewed->GetDocs().empty());
  EXPECT_EQ(viewed->GetTags(), built.GetTags());
  ASSERT_EQ(view.size(), built.GetDocs().size());
  std::vector<std::string> got;
  // Each Pet is turned into text inside the callback, so the comparison does not depend on the
  // record outliving the call.
  auto st = runtime::EachElement<Pet>(view, body, [&](const Pet& p) {
    got.push_back(Json(p));
    return core::Ok();
  });
  ASSERT_TRUE(st) << st.error().Text();
  ASSERT_EQ(got.size(), 3u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], Json(built.GetDocs()[i])) << i;
  // A record before does not leak its fields into the next.
  EXPECT_EQ(got[2].find("friends"), std::string::npos) << got[2];
}

TEST(ListView, AFaultFailsTheReplyAsBuildingDoes) {
  const std::vector<std::string> bodies = {
      R"({"docs":[{"name":"a","photoUrls":[],"chatId":null},{"name":5,"photoUrls":[],"chatId":null}]})",
      R"({"docs":[{"name":"a","photoUrls":[],"chatId":null},{"photoUrls":[],"chatId":null}]})",
      R"({"docs":[{"name":"a","photoUrls":[],"chatId":null,"friends":[{"name":[]}]}]})",
      R"({"docs":[{"name":"a","photoUrls":[],"chatId":null}],"tags":5})",
      R"({"docs":[{"name":"a","photoUrls":[],"chatId":null},]})",
  };
  // The bodies put the fault in a later element, in a missing key, in a nested friend, outside the
  // list, and in the syntax itself. Each must be reported by UnmarshalViewed, not put off until
  // the elements are read, and must leave neither a record nor an engaged view.
  for (const auto& body : bodies) {
    Page built;
    auto want = runtime::Unmarshal(built, body);
    ASSERT_FALSE(want) << body;
    std::optional<Page> viewed;
    runtime::ListView view;
    auto st = runtime::UnmarshalViewed(viewed, body, "docs", view);
    ASSERT_FALSE(st) << body;
    EXPECT_EQ(st.error().Text(), want.error().Text()) << body;
    EXPECT_FALSE(viewed.has_value());
    EXPECT_FALSE(view.engaged);
  }
}

// The IDs a walk compares, read from the kept text as decoding reads them.
TEST(ListView, ElementStringsReadOneMemberOfEachElement) {
  const std::string body =
      R"({"docs":[{"name":"a\u00e9\"q","photoUrls":[],"chatId":null},{"name":"b","photoUrls":[],"chatId":"c"},)"
      R"({"name":"","photoUrls":[],"chatId":null}]})";
  std::optional<Page> viewed;
  runtime::ListView view;
  ASSERT_TRUE(runtime::UnmarshalViewed(viewed, body, "docs", view));
  std::vector<std::string> built;
  ASSERT_TRUE(runtime::EachElement<Pet>(view, body, [&](const Pet& p) {
    built.push_back(p.GetName());
    return core::Ok();
  }));
  // The result has two layers: the outer one says whether reading failed, the inner one is empty
  // when the names cannot be taken from the text. The first name holds an escaped letter and an
  // escaped quote, so raw text would not equal the decoded name.
  auto names = runtime::ElementStrings(view, body, "name");
  ASSERT_TRUE(names);
  ASSERT_TRUE(names->has_value());
  EXPECT_EQ(**names, built);
  auto chats = runtime::ElementStrings(view, body, "chatId");
  ASSERT_TRUE(chats && chats->has_value());
  // A null and a key that is absent both read as an empty string, and they keep their place, so
  // the result lines up with the elements by index.
  EXPECT_EQ(**chats, std::vector<std::string>({"", "c", ""}));
  auto absent = runtime::ElementStrings(view, body, "owner");
  ASSERT_TRUE(absent && absent->has_value());
  EXPECT_EQ(**absent, std::vector<std::string>({"", "", ""}));
  // Anything but a string there: the caller builds the elements instead.
  auto urls = runtime::ElementStrings(view, body, "photoUrls");
  ASSERT_TRUE(urls);
  EXPECT_FALSE(urls->has_value());
}

// Each element's names as the command layer gets them: read from the text
// where ElementStrings can, else from the built elements.
struct Names {
  // True when the names were read straight from the text, false when the elements had to be built.
  bool quick = false;
  std::vector<std::string> names;
};
Names NamesOf(const runtime::ListView& view, const std::string& body) {
  auto quick = runtime::ElementStrings(view, body, "name");
  EXPECT_TRUE(quick);
  if (quick && quick->has_value()) return {true, **quick};
  Names out;
  EXPECT_TRUE(runtime::EachElement<Pet>(view, body, [&](const Pet& p) {
    out.names.push_back(p.GetName());
    return core::Ok();
  }));
  return out;
}

// Keys that differ from the field's only in letter case, and repeated keys:
// the text alone does not say which value the decoder keeps, so the reader
// leaves them to it, and the names always equal the built ones.
TEST(ListView, ElementStringsAgreeWithTheDecoderOnOddKeys) {
  // The closing brace is left out on purpose, so that a case can add further keys after these.
  const std::string rest = R"("photoUrls":[],"chatId":null)";
  struct Case {
    std::string element;
    bool quick;  // read from the text
  } cases[] = {
      {R"({"name":"a",)" + rest + "}", true},
      {R"({"n\u0061me":"a",)" + rest + "}", true},
      {R"({"name":"a",)" + rest + R"(,"nAme":"b"})", false},
      {R"({"NAME":"b","name":"a",)" + rest + "}", false},
      {R"({"name":"a",)" + rest + R"(,"name":"b"})", false},
      {R"({"name":"a",)" + rest + R"(,"name":null})", false},
      {R"({"name":null,)" + rest + R"(,"name":"b"})", false},
      {R"({"name":"a",)" + rest + R"(,"chatid":"x","NAMES":"n"})", true},
  };
  for (const auto& c : cases) {
    const std::string body = R"({"docs":[{"name":"first",)" + rest + "}," + c.element + "]}";
    Page built;
    ASSERT_TRUE(runtime::Unmarshal(built, body)) << body;
    std::vector<std::string> want;
    for (const auto& p : built.GetDocs()) want.push_back(p.GetName());
    std::optional<Page> viewed;
    runtime::ListView view;
    ASSERT_TRUE(runtime::UnmarshalViewed(viewed, body, "docs", view)) << body;
    auto got = NamesOf(view, body);
    EXPECT_EQ(got.names, want) << c.element;
    EXPECT_EQ(got.quick, c.quick) << c.element;
  }
}

// Decodes `body` with its "docs" list viewed and without: both fail with one
// text, or give the same records and tags. Whether it failed.
bool ExpectViewedAsBuilt(const std::string& body) {
  auto jsonOf = [](const std::vector<Pet>& pets) {
    std::vector<std::string> out;
    for (const auto& p : pets) out.push_back(Json(p));
    return out;
  };
  Page built;
  auto want = runtime::Unmarshal(built, body);
  std::optional<Page> viewed;
  runtime::ListView view;
  auto st = runtime::UnmarshalViewed(viewed, body, "docs", view);
  EXPECT_EQ(bool(st), bool(want)) << body;
  // Without two decoded records there is nothing more to compare. When both failed, their texts
  // must agree, and the result follows the built side.
  if (!want || !st) {
    if (!want && !st) {
      EXPECT_EQ(st.error().Text(), want.error().Text()) << body;
    }
    return !want;
  }
  // If the view was not engaged, the viewed record built its list as usual and got already holds
  // everything. If it was engaged, the record's own list must be empty and got is filled from the
  // view, so one comparison serves both.
  std::vector<std::string> got = jsonOf(viewed->GetDocs());
  if (view.engaged) {
    EXPECT_TRUE(got.empty()) << body;
    EXPECT_TRUE(runtime::EachElement<Pet>(view, body, [&](const Pet& p) {
      got.push_back(Json(p));
      return core::Ok();
    }));
  }
  EXPECT_EQ(got, jsonOf(built.GetDocs())) << body;
  EXPECT_EQ(viewed->GetTags(), built.GetTags()) << body;
  return false;
}

// The list left unbuilt is the member the decoder keeps: the last of those
// naming the field, in whatever letter case; its elements equal the built
// ones, and a reply the decoder refuses is refused alike.
TEST(ListView, TheViewedListIsTheOneTheDecoderKeeps) {
  const std::string a = R"({"name":"a","photoUrls":[],"chatId":null})";
  const std::string b = R"({"name":"b","photoUrls":["u"],"chatId":"c"})";
  const std::string bodies[] = {
      R"({"docs":[)" + a + R"(],"DOCS":[)" + b + "]}",
      R"({"DOCS":[)" + b + R"(],"docs":[)" + a + "]}",
      R"({"docs":[)" + a + R"(],"docs":[)" + b + R"(],"tags":["t"]})",
      R"({"docs":[)" + a + R"(],"Docs":null})",
      R"({"docs":null,"dOCS":[)" + b + "," + a + "]}",
      R"({"docs":[)" + a + R"(],"DOCS":5})",
      R"({"docs":[)" + a + R"(],"DOCS":[{"name":5,"photoUrls":[],"chatId":null}]})",
      R"({"docs":[{"name":5,"photoUrls":[],"chatId":null}],"DOCS":[)" + b + "]}",
  };
  // In the fourth body the last docs key is null and replaces the earlier list; in the sixth and
  // seventh the fault is in the last one. The eighth has its fault in the list that gets replaced;
  // here it matters just that both ways of decoding agree on it.
  for (const auto& body : bodies) ExpectViewedAsBuilt(body);
}

// Generated pages, some with a fault in some element: the viewed list fails
// where building fails, with its text, and otherwise gives the same records.
TEST(ListView, GeneratedPagesDecodeAsBuilt) {
  // The seed is fixed and mt19937 gives the same sequence with every standard library. Choices are
  // made with the remainder, not with the library's distributions, whose results may differ
  // between implementations.
  std::mt19937 rng(78);
  auto pick = [&](std::initializer_list<const char*> xs) { return *(xs.begin() + rng() % xs.size()); };
  auto element = [&] {
    std::string e = "{";
    if (rng() % 12) e += std::string(R"("name":)") + pick({R"("a")", R"("b\"\u00e9\n")", R"("")", "5", "[]", "null"});
    // The name is left out about one time in twelve; the comma is then dropped as well, since e is
    // still just the opening brace.
    e += std::string(e.size() > 1 ? "," : "") + R"("photoUrls":)" + pick({"[]", R"(["u","v\\w"])", R"("x")", "[1]"});
    e += std::string(R"(,"chatId":)") + pick({"null", R"("c")", "7"});
    // These friends have no chatId, which is a required key, so an element that gets them is
    // faulty in a nested record even when the friend's name is fine.
    if (rng() % 3 == 0) e += std::string(R"(,"friends":[{"name":)") + pick({R"("f")", "true"}) + R"(,"photoUrls":[]}])";
    if (rng() % 4 == 0) e += std::string(R"(,"attrs":{"k":)") + pick({R"("v")", "1"}) + "}";
    return e + "}";
  };
  int failed = 0, passed = 0;
  for (int round = 0; round < 400; ++round) {
    std::string body = R"({"docs":[)";
    for (int i = 0, n = static_cast<int>(rng() % 5); i < n; ++i) body += (i ? "," : "") + element();
    body += "]}";
    ++(ExpectViewedAsBuilt(body) ? failed : passed);
  }
  // Both outcomes must come up often enough; if a change to the generator made nearly all pages
  // fail, or nearly none, the comparison would say little.
  EXPECT_GT(failed, 40);
  EXPECT_GT(passed, 40);
}

// A list long enough to be checked in parts at once: wherever its faults
// lie, the one reported is the first in the list, with the text building
// the list gives, and the elements come back in their order.
TEST(ListView, ALongListReportsItsFirstFaultWhereverItLies) {
  const std::string pad(400, 'p');
  // The three faults differ in kind: "number" puts a bare number in place of the object, "name"
  // gives the name a wrong type, and "missing" leaves out the required name.
  auto element = [&](int i, const std::string& fault) {
    if (fault == "number") return std::to_string(i);
    std::string name = fault == "name" ? "5" : "\"n" + std::to_string(i) + "\"";
    std::string e = "{";
    if (fault != "missing") e += R"("name":)" + name + ",";
    return e + R"("photoUrls":[")" + pad + R"("],"chatId":null})";
  };
  constexpr int kCount = 3000;  // about 1.3 MB: cut in as many parts as there are processors, up to five
  struct Case {
    std::vector<std::pair<int, std::string>> faults;
  };
  // Besides the two ends, the faults sit at and next to a quarter, a half and three quarters of
  // the list, where the parts may meet. In one case they are listed out of order, at 2900 and then
  // 40, and 40 has to be reported.
  const Case cases[] = {
      {{}},
      {{{7, "name"}}},
      {{{kCount - 1, "missing"}}},
      {{{kCount / 2, "name"}}},
      {{{kCount / 2 - 1, "number"}}},
      {{{kCount / 2 + 1, "missing"}, {kCount - 2, "name"}}},
      {{{2900, "name"}, {40, "number"}}},
      {{{10, "missing"}, {11, "name"}, {2999, "number"}}},
      {{{kCount / 4, "name"}, {kCount * 3 / 4, "missing"}}},
      {{{kCount * 3 / 4 + 1, "number"}, {kCount - 1, "name"}}},
      {{{kCount / 4 - 1, "missing"}, {kCount / 2 + 5, "number"}, {kCount * 3 / 4 - 1, "name"}}},
  };
  for (const auto& c : cases) {
    std::string body = R"({"tags":["t"],"docs":[)";
    for (int i = 0; i < kCount; ++i) {
      std::string fault;
      for (const auto& [at, what] : c.faults)
        if (at == i) fault = what;
      body += (i ? "," : "") + element(i, fault);
    }
    body += "]}";
    // Keeps the body large enough for the list to be handled in parts, so a smaller pad or count
    // cannot quietly turn this into a test of the short path.
    ASSERT_GT(body.size(), size_t{1} << 20);
    const bool failed = ExpectViewedAsBuilt(body);
    EXPECT_EQ(failed, !c.faults.empty()) << c.faults.size();
    if (c.faults.empty()) continue;
    int first = kCount;
    for (const auto& f : c.faults) first = std::min(first, f.first);
    std::optional<Page> viewed;
    runtime::ListView view;
    // ExpectViewedAsBuilt has shown that both errors have the same text; this decode checks that
    // the text names the index of the first fault.
    auto st = runtime::UnmarshalViewed(viewed, body, "docs", view);
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().Text().find("docs[" + std::to_string(first) + "]"), std::string::npos) << st.error().Text();
  }
}

// A long list is cut where its text is cut in about equal parts, never
// into an empty part, whatever its elements' sizes; a short one not at all.
TEST(ListView, ALongListIsCutIntoPartsOfAboutEqualText) {
  struct Case {
    int count;
    int big_at;  // an element of 1.5 MB there (-1: none)
    size_t parts, cut;
  };
  // With even elements four parts give four. An element of 1.5 MB at 1500 makes the text about
  // 2.83 MB, so the quarter marks lie near 0.71, 1.41 and 2.12 MB. That element spans about 0.66
  // to 2.16 MB and covers all three, leaving one cut and two parts. At either end it covers two
  // marks, leaving three parts.
  const Case cases[] = {
      {3000, -1, 4, 4}, {3000, -1, 2, 2},   {3000, -1, 1, 1}, {3000, 1500, 4, 2},
      {3000, 0, 4, 3},  {3000, 2999, 4, 3}, {600, -1, 4, 4},  {500, -1, 4, 1},
  };
  for (const auto& c : cases) {
    std::string body = "[";
    // Elements are 440 characters long, or 2200 when there are fewer than 1000 of them, so the 600
    // elements also make about 1.3 MB.
    for (int i = 0; i < c.count; ++i)
      body += (i ? ",\"" : "\"") + std::string(i == c.big_at ? 1500000 : c.count < 1000 ? 2200 : 440, 'x') + "\"";
    body += "]";
    auto doc = runtime::ParseDoc(body);
    ASSERT_TRUE(doc);
    const auto& list = doc->root();
    const auto cuts = runtime::SplitPoints(*doc, list, c.parts);
    SCOPED_TRACE(::testing::Message() << c.count << " " << c.big_at << " " << c.parts);
    EXPECT_EQ(cuts.empty() ? 1 : cuts.size() + 1, c.cut);
    // Starting from 0 and asking for a strict increase shows that neither the first part nor one
    // between two cuts is empty. The check after the loop does the same for the last part.
    uint32_t last = 0;
    for (uint32_t at : cuts) {
      EXPECT_GT(at, last);
      last = at;
    }
    if (!cuts.empty()) {
      EXPECT_LT(cuts.back(), static_cast<uint32_t>(c.count));
    }
    // The first part starts at 0, so cuts[0] is its element count and serves as the measure for
    // the others. The unsigned subtraction cannot wrap, because the cuts were just shown to
    // increase.
    if (c.big_at < 0 && cuts.size() > 1) {
      // Even elements: parts of one size, give or take an element.
      for (size_t k = 1; k < cuts.size(); ++k) EXPECT_NEAR(cuts[k] - cuts[k - 1], cuts[0], 1);
    }
  }
}

// Elements built ahead, on threads beside or on the one that uses them,
// are each built once and used in order, each as it was built for its
// place, and the first failure of any side, in the list's order, ends
// them all.
TEST(ListView, ElementsBuiltAheadAreUsedInOrderUntilTheFirstFailure) {
  struct Case {
    size_t count, slots;
    size_t build_fails, use_fails, build_throws;  // at that element; count: never
    int slow_use;                                 // microseconds each use takes
  };
  // Also stands for "never" in the cases with 5 or 400 elements: 3000 lies past their end, so the
  // minimum taken below is the count itself.
  const size_t n = 3000;
  const Case cases[] = {
      {n, 8, n, n, n, 0},      {n, 128, n, n, n, 0},    {n, 1, n, n, n, 0},      {5, 128, n, n, n, 0},
      {n, 8, 0, n, n, 0},      {n, 8, 1700, n, n, 0},   {n, 8, n, 0, n, 0},      {n, 8, n, 2999, n, 0},
      {n, 8, 900, 899, n, 0},  {n, 8, 900, 901, n, 0},  {n, 8, n, n, 42, 0},     {n, 128, n, 600, 700, 0},
      {400, 128, n, n, n, 20}, {400, 8, 333, n, n, 20}, {n, 128, n, n, 2047, 0}, {n, 12, n, 1234, n, 0},
  };
  for (const auto& c : cases) {
    // Each case runs with one, two and three threads aside, because the outcome must not depend on
    // how many share the work.
    for (size_t aside = 1; aside <= 3; ++aside) {
      // Plain values, not atomics: a build writes its slot and the use of that element reads it,
      // possibly on another thread. This relies on BuildAhead to order the two and to keep the
      // slot from being reused in between. SIZE_MAX marks a slot not built yet.
      std::vector<size_t> built(c.slots, SIZE_MAX);
      // Atomics cannot be copied or moved, so the vector gets its full size here and must not
      // grow. Since C++20 they start at zero.
      std::vector<std::atomic<int>> times(c.count);
      // Filled without a lock, which is correct just as long as uses run one after another and not
      // on several threads at once.
      std::vector<size_t> used;
      std::atomic<size_t> highest{0};
      std::atomic<int> sides[4] = {0, 0, 0, 0};
      std::string thrown;
      core::Status st = core::Ok();
      try {
        st = runtime::BuildAhead(
            c.count, c.slots,
            [&](size_t i, size_t slot, int side) -> core::Status {
              size_t h = highest.load();
              // Raises the maximum without a lock: a failed exchange loads the current value into
              // h, and the loop ends once h is at least i or the exchange has succeeded.
              while (h < i && !highest.compare_exchange_weak(h, i)) {
              }
              // Counted before the throw and the failure below, so that an element whose build
              // fails is still recorded as built.
              ++times[i];
              ++sides[side];
              if (i == c.build_throws) throw std::runtime_error("thrown at " + std::to_string(i));
              if (i == c.build_fails) return core::Fail("build failed at " + std::to_string(i));
              built[slot] = i;
              return core::Ok();
            },
            [&](size_t i, size_t slot) -> core::Status {
              // Fails if the slot was given to a later element before this one was used.
              EXPECT_EQ(built[slot], i);
              // Recorded before the failure below, so a failing use is itself part of the list;
              // the expected number of uses allows for that.
              used.push_back(i);
              if (c.slow_use) std::this_thread::sleep_for(std::chrono::microseconds(c.slow_use));
              if (i == c.use_fails) return core::Fail("use failed at " + std::to_string(i));
              return core::Ok();
            },
            aside);
      } catch (const std::runtime_error& e) {
        // The build may have thrown on another thread; the exception still has to reach the caller
        // of BuildAhead with its own message.
        thrown = e.what();
      }
      // With a build failing at 900 and a use at 899, the use decides, even if the build at 900
      // had already failed while working ahead. With the use at 901, the build at 900 decides and
      // 901 is not used.
      const size_t first = std::min({c.count, c.build_fails, c.use_fails, c.build_throws});
      SCOPED_TRACE(::testing::Message() << c.count << " " << c.slots << " " << first << " aside " << aside);
      // Used in order, up to the first failure (a failing use is made).
      const size_t uses = first < c.count && first == c.use_fails ? first + 1 : first;
      ASSERT_EQ(used.size(), uses);
      for (size_t i = 0; i < used.size(); ++i) ASSERT_EQ(used[i], i);
      // Each element built once at most, every one used built; none far ahead.
      for (size_t i = 0; i < c.count; ++i) ASSERT_LE(times[i].load(), 1) << i;
      // The element that fails is included, since it had to be built, or at least tried, before
      // the failure could be known.
      for (size_t i = 0; i < std::min(first + 1, c.count); ++i) ASSERT_EQ(times[i].load(), 1) << i;
      // Limits how far building may run ahead. With 8 slots and the first failure at 900 the bound
      // is 900 + 8 + 2 + 1 = 911, so no element past 910 may have been started.
      EXPECT_LT(highest.load(), std::min(c.count, first + c.slots + c.slots / 4 + 1));
      // The builds counted per side must add up to the number of elements built, so none was done
      // on a side other than these four.
      EXPECT_EQ(sides[0] + sides[1] + sides[2] + sides[3],
                static_cast<int>(std::count_if(times.begin(), times.end(), [](auto& t) { return t > 0; })));
      if (first == c.count) {
        // An exception built ahead of an earlier failure must not surface. In the case with a use
        // failing at 600 and a throw at 700, the throw may already have happened, since 128 slots
        // allow building that far, and the use's error still has to be the result.
        EXPECT_TRUE(st);
      } else if (first == c.build_throws && first != c.build_fails) {
        EXPECT_EQ(thrown, "thrown at " + std::to_string(first));
      } else {
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().Text(),
                  (first == c.use_fails ? "use failed at " : "build failed at ") + std::to_string(first));
      }
    }
  }
}

TEST(ListView, AListThatIsNotThereIsBuiltAsUsual) {
  for (std::string body : {R"({"docs":null})", R"({"tags":["x"],"docs":[]})"}) {
    std::optional<Page> viewed;
    runtime::ListView view;
    // Whether docs is null or an empty list, decoding succeeds and the view reports no elements;
    // whether the view is engaged is left open here.
    ASSERT_TRUE(runtime::UnmarshalViewed(viewed, body, "docs", view)) << body;
    EXPECT_EQ(view.size(), 0u) << body;
  }
}

}  // namespace
}  // namespace clients::sample
