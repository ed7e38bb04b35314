// User and experiment memories and the platform's service logs: the
// memories and logs operations against a loopback deployment (request
// shapes, refusals, replies) and the memory and log records whose rules
// matter on their own (required keys, enumerations, constructor presets,
// validating constructors, time stamps with their zones).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/tamsel/api_logs_api.h"
#include "clients/tamsel/api_memories_api.h"
#include "clients/tamsel/client_fwd.h"
#include "clients/tamsel/test_support.h"
#include "tests/testkit/fake_deployment.h"

namespace tamsel = clients::tamsel;
namespace rt = clients::runtime;

namespace memories_logs_test {

using namespace tamsel_test;

// Fixture for the memories and logs tests. The accessors are public because the case tables below
// are free functions whose lambdas reach the client through a T&, not from inside a derived test
// body.
class MemoriesLogsTest : public TamselTest {
 public:
  // Hands out the API group held by the client of the base fixture, so the reference must not
  // outlive the test that owns client_.
  tamsel::MemoriesAPI& memories() { return *client_->MemoriesAPI; }
  tamsel::LogsAPI& logs() { return *client_->LogsAPI; }
};

using T = MemoriesLogsTest;
using ShapeCase = ShapeCaseOf<MemoriesLogsTest>;

// The decoding failure the generated client reported, or a marker.
template <class R>
std::string DecodeFailure(const core::Result<R>& r) {
  // Tells three outcomes apart in one string. The bracketed markers keep a success or an error of
  // another kind from matching an expected decoder text, so a request refused before sending
  // cannot pass as a reply that failed to decode.
  if (r) return "<no error>";
  const auto* e = r.error().template As<rt::GenericOpenAPIError>();
  return e ? e->Error() : "<plain error> " + r.error().Text();
}

// ------------------------------------------------------------ request shapes

tamsel::UserMemoryCreate PresetMemoryWithNullDescription() {
  // The constructor takes only name and body and fills in availability and source itself.
  // SetDescriptionNil then makes the description present as null, which is written out, whereas a
  // description never touched would be left out of the body.
  auto m = tamsel::NewUserMemoryCreate("style", "tabs");
  m.SetDescriptionNil();
  return m;
}

// Starts from an update with nothing set, so the availability is the one key that reaches the body
// and the PATCH leaves the other keys unmentioned.
tamsel::UserMemoryUpdate DisableOnly() {
  tamsel::UserMemoryUpdate u;
  u.SetAvailability(tamsel::MEMORYAVAILABILITY_DISABLED);
  return u;
}

// Each row gives a name, the call, and the expected method, path, query and body. Queries are
// written with their keys in alphabetical order, and std::nullopt marks a request without a body,
// which differs from the "{}" or "[]" of an empty one. St reduces the differing result types to
// one status, so that all calls fit the same row type.
std::vector<ShapeCase> MemoryCases() {
  return {
      {"creation through the constructor carries its presets and a null description",
       [](T& t) {
         // Two of the five expected keys, availability and source, come from the constructor's
         // presets. The null description comes from the explicit SetDescriptionNil call.
         return St(
             t.memories().CreateUserMemory(t.ctx()).UserMemoryCreate(PresetMemoryWithNullDescription()).Execute());
       },
       "POST", "/api/memories/user", "",
       R"({"availability":"on_demand","body":"tabs","description":null,"name":"style","source":"user"})"},
      {"update with nothing set is an empty object",
       [](T& t) { return St(t.memories().UpdateUserMemory(t.ctx(), "m1").UserMemoryUpdate({}).Execute()); }, "PATCH",
       "/api/memories/user/m1", "", "{}"},
      {"update with only the availability",
       [](T& t) { return St(t.memories().UpdateUserMemory(t.ctx(), "m1").UserMemoryUpdate(DisableOnly()).Execute()); },
       "PATCH", "/api/memories/user/m1", "", R"({"availability":"disabled"})"},
      {"delete", [](T& t) { return St(t.memories().DeleteUserMemory(t.ctx(), "m1").Execute()); }, "DELETE",
       "/api/memories/user/m1", "", std::nullopt},
      {"read", [](T& t) { return St(t.memories().GetUserMemory(t.ctx(), "m 1").Execute()); }, "GET",
       "/api/memories/user/m%201", "", std::nullopt},
      {"list with nothing set sends the page defaults",
       [](T& t) { return St(t.memories().ListUserMemories(t.ctx()).Execute()); }, "GET", "/api/memories/user",
       "page=1&perPage=10", std::nullopt},
      {"list sends one availability pair per element, in order, unchecked",
       [](T& t) {
         // Building a MemoryAvailability from text does not check it, so "Always" goes out
         // although it is no listed value, and the page size of -1 is not range checked either.
         // The page was not set and keeps its default of 1.
         return St(t.memories()
                       .ListUserMemories(t.ctx())
                       .Availability({tamsel::MEMORYAVAILABILITY_ON_DEMAND, tamsel::MemoryAvailability("Always")})
                       .PerPage(-1)
                       .Execute());
       },
       "GET", "/api/memories/user", "availability=on_demand&availability=Always&page=1&perPage=-1", std::nullopt},
      {"list with an empty availability list sends none",
       [](T& t) { return St(t.memories().ListUserMemories(t.ctx()).Availability({}).Execute()); }, "GET",
       "/api/memories/user", "page=1&perPage=10", std::nullopt},
      {"ids are sent as a bare array",
       [](T& t) { return St(t.memories().GetUserMemoriesByIds(t.ctx()).RequestBody({"m1", "m2"}).Execute()); }, "POST",
       "/api/memories/user/list", "", R"(["m1","m2"])"},
      {"an empty id list is still sent",
       [](T& t) { return St(t.memories().GetUserMemoriesByIds(t.ctx()).RequestBody({}).Execute()); }, "POST",
       "/api/memories/user/list", "", "[]"},
      {"system prompt", [](T& t) { return St(t.memories().GetMemorySystemPrompt(t.ctx()).Execute()); }, "GET",
       "/api/memories/user/system-prompt", "", std::nullopt},
      {"system prompt size", [](T& t) { return St(t.memories().GetMemorySystemSize(t.ctx()).Execute()); }, "GET",
       "/api/memories/user/system-prompt/size", "", std::nullopt},
      {"experiment memories with only a type",
       [](T& t) { return St(t.memories().GetMemories(t.ctx()).Type_(tamsel::MEMORYTYPE_EXPERIMENT).Execute()); }, "GET",
       "/api/memories", "page=1&perPage=10&type=experiment", std::nullopt},
      {"experiment memories with every filter",
       [](T& t) {
         // The setters are called in another order than the query shows, since the keys are sorted
         // when written. The ampersand in "a&b" must become %26, or the server would read a second
         // parameter named b. Only the page is set, so perPage stays 10.
         return St(t.memories().GetMemories(t.ctx()).Status("done").ProjectId("p1").Search("a&b").Page(3).Execute());
       },
       "GET", "/api/memories", "page=3&perPage=10&projectId=p1&search=a%26b&status=done", std::nullopt},
      {"experiment memory read", [](T& t) { return St(t.memories().GetMemory(t.ctx(), "x1").Execute()); }, "GET",
       "/api/memories/x1", "", std::nullopt},
  };
}

// Same row layout as the memory table. The two rows on the service differ from the refusal test
// further down: a service set to empty text counts as given, while one never set is refused.
std::vector<ShapeCase> LogCases() {
  return {
      {"services", [](T& t) { return St(t.logs().GetLogServices(t.ctx()).Execute()); }, "GET", "/api/logs/services", "",
       std::nullopt},
      {"only the service: limit 100 and backward are sent",
       [](T& t) { return St(t.logs().GetPlatformLogs(t.ctx()).Service("tamsel").Execute()); }, "GET", "/api/logs",
       "direction=backward&limit=100&service=tamsel", std::nullopt},
      {"an empty service passes and is sent empty",
       [](T& t) { return St(t.logs().GetPlatformLogs(t.ctx()).Service("").Execute()); }, "GET", "/api/logs",
       "direction=backward&limit=100&service=", std::nullopt},
      {"every parameter; times keep their zone, an unlisted level goes unchanged",
       [](T& t) {
         // The time arguments are seconds, nanoseconds and zone offset in seconds. 1714557600 is
         // 10:00:00 UTC on 2024-05-01, so Start is written as 10:00:00.5Z, and End with an offset
         // of 7200 as 12:00:00+02:00. End thus lies half a second before Start, and the pair is
         // sent as given. The plus of the zone must be escaped as %2B, because a bare plus stands
         // for a space, as in "time+out". Limit(0) is sent as 0 and does not fall back to 100.
         return St(t.logs()
                       .GetPlatformLogs(t.ctx())
                       .Service("tamsel")
                       .Level(tamsel::LogLevelEnum("WARN"))
                       .Search("time out")
                       .Start(rt::Time(1714557600, 500000000, 0))
                       .End(rt::Time(1714557600, 0, 7200))
                       .Limit(0)
                       .Direction(tamsel::LOGDIRECTIONENUM_FORWARD)
                       .Cursor("c/1")
                       .Execute());
       },
       "GET", "/api/logs",
       "cursor=c%2F1&direction=forward&end=2024-05-01T12%3A00%3A00%2B02%3A00&level=WARN&limit=0&search=time+out"
       "&service=tamsel&start=2024-05-01T10%3A00%3A00.5Z",
       std::nullopt},
  };
}

// Both tables run against the same fixture and the same loopback deployment, one after the other.
TEST_F(MemoriesLogsTest, EachOperationSendsItsMethodPathQueryAndBody) {
  ExpectShapes(*this, fake_, kBase, MemoryCases());
  ExpectShapes(*this, fake_, kBase, LogCases());
}

// The second call sets no override and goes through the same client, so it also shows that the
// header belongs to one request and does not stick to the client.
TEST_F(MemoriesLogsTest, OverrideHeaderIsSentOnlyWhenSet) {
  ASSERT_TRUE(St(memories().GetMemorySystemSize(ctx()).XUserOverride("u-7").Execute()));
  ASSERT_TRUE(St(logs().GetLogServices(ctx()).Execute()));
  auto reqs = fake_.Requests();
  // Must stop the test on a wrong count, since both requests are indexed below.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Header("x-user-override"), "u-7");
  EXPECT_FALSE(reqs[1].Header("x-user-override").has_value());
}

TEST_F(MemoriesLogsTest, MissingRequiredValuesAndEmptyPathIdsAreRefusedBeforeSending) {
  // The message member holds just the parameter's name; the loop appends the fixed rest of the
  // sentence. The name is the one used in the API description, such as userMemoryCreate, not the
  // setter's.
  struct Case {
    const char* message;
    std::function<core::Status(T&)> call;
  };
  // Body and query parameters are refused when never set, but a path id is refused when empty,
  // because the path would then end in a bare slash and no longer name a memory. The update row
  // passes a usable id, so that its missing body is what gets reported, and the logs row sets a
  // limit to show that other parameters do not make up for the service.
  const std::vector<Case> cases = {
      {"userMemoryCreate", [](T& t) { return St(t.memories().CreateUserMemory(t.ctx()).Execute()); }},
      {"userMemoryUpdate", [](T& t) { return St(t.memories().UpdateUserMemory(t.ctx(), "m").Execute()); }},
      {"requestBody", [](T& t) { return St(t.memories().GetUserMemoriesByIds(t.ctx()).Execute()); }},
      {"memoryId", [](T& t) { return St(t.memories().GetUserMemory(t.ctx(), "").Execute()); }},
      {"service", [](T& t) { return St(t.logs().GetPlatformLogs(t.ctx()).Limit(5).Execute()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto st = c.call(*this);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), std::string(c.message) + " is required and must be specified");
    // A refusal is a plain error and not a GenericOpenAPIError, which lets a caller tell a request
    // that was never sent from a reply that could not be used.
    EXPECT_EQ(st.error().As<rt::GenericOpenAPIError>(), nullptr);
  }
  // Checked once after the loop, so it covers all the rows together.
  EXPECT_TRUE(fake_.Requests().empty());
}

// ------------------------------------------------------------ reply decoding

constexpr const char* kMemory =
    R"({"id":"m1","name":"n","body":"b","availability":"always_on","source":"agent","agentRunId":"a1",)"
    R"("createdAt":"2024-05-01T10:00:00","updatedAt":null,"extra":true})";

// Carries three complete nested records and a null type. The decoding test below uses it as the
// accepted counterpart of the two rows in which a nested record is null or lacks a key.
constexpr const char* kExperimentMemory =
    R"({"id":"x","experiment":{"id":"e","discoveryRunId":"r","title":"t","hypothesis":"h","status":"queued"},)"
    R"("discoveryRun":{"id":"r","projectId":"p","userId":"u","status":"running","taskDescription":"t","numVersions":1},)"
    R"("project":{"id":"p","name":"n","userId":"u"},"type":null})";

// Wraps text that is already a JSON array, brackets included. The counters are fixed and do not
// follow the array's length, so totalDocs is 2 even around a single element.
std::string PageOf(const std::string& docs) {
  return R"({"docs":)" + docs +
         R"(,"totalDocs":2,"totalPages":1,"hasPrevPage":false,"hasNextPage":false,"page":1,"pagingCounter":1})";
}

// The check makes its own call, because the replies have different types. It must return void,
// since ASSERT macros leave the enclosing function with a plain return. The body is a std::string
// because some rows build theirs with PageOf.
struct ReplyCase {
  const char* name;
  std::string body;
  std::function<void(T&)> check;
};

// A failed ASSERT inside a check leaves just that lambda, so the remaining rows still run. Errors
// on nested values start with the path to the value, while errors on the outermost record carry no
// path.
TEST_F(MemoriesLogsTest, RepliesDecodeIntoTheirKindOrFailAsAWhole) {
  const std::vector<ReplyCase> cases = {
      {"a memory: zoneless time as UTC, null time set to nothing, extra keys dropped", kMemory,
       [](T& t) {
         auto r = t.memories().GetUserMemory(t.ctx(), "m1").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         EXPECT_EQ(r->Data->GetAvailability(), tamsel::MEMORYAVAILABILITY_ALWAYS_ON);
         // The reply has no zone on createdAt. The decoder takes it as UTC, and formatting then
         // adds the Z.
         EXPECT_EQ(r->Data->GetCreatedAt().Format(), "2024-05-01T10:00:00Z");
         // Presence and value are separate here: the null key counts as sent, so HasUpdatedAt is
         // true, yet the time itself is the zero time. Code that reads the time has to test IsZero
         // as well.
         EXPECT_TRUE(r->Data->HasUpdatedAt());
         EXPECT_TRUE(r->Data->GetUpdatedAt().IsZero());
         EXPECT_FALSE(r->Data->HasDescription());
         EXPECT_EQ(MustEncode(*r->Data).find("extra"), std::string::npos);
       }},
      {"a memory without source", R"({"id":"m","name":"n","body":"b","availability":"disabled"})",
       [](T& t) {
         EXPECT_EQ(DecodeFailure(t.memories().GetUserMemory(t.ctx(), "m").Execute()),
                   "no value given for required property source");
       }},
      {"an availability spelt with a hyphen",
       R"({"id":"m","name":"n","body":"b","availability":"always-on","source":"user"})",
       [](T& t) {
         EXPECT_EQ(DecodeFailure(t.memories().GetUserMemory(t.ctx(), "m").Execute()),
                   "always-on is not a valid MemoryAvailability");
       }},
      {"a null source is the empty text", R"({"id":"m","name":"n","body":"b","availability":"disabled","source":null})",
       [](T& t) {
         // A null satisfies the required-key check and is then read as empty text, which the
         // enumeration turns down. The message therefore starts with a blank, where the value
         // would stand.
         EXPECT_EQ(DecodeFailure(t.memories().GetUserMemory(t.ctx(), "m").Execute()), " is not a valid MemorySource");
       }},
      {"a page whose second memory lacks its body", PageOf(std::string("[") + kMemory + R"(,{"id":"m2","name":"n"}])"),
       [](T& t) {
         // The index counts from zero, so docs[1] is the second memory. The first one is complete,
         // but no partial page is handed out: one bad element fails the whole reply.
         EXPECT_EQ(DecodeFailure(t.memories().ListUserMemories(t.ctx()).Execute()),
                   "docs[1].body: no value given for required property body");
       }},
      {"a null element of the id list reply", R"({"memories":[null]})",
       [](T& t) {
         // A null element is read like a record without keys, so the complaint is about its first
         // required key and not about the null. The empty request body is needed because leaving
         // it unset would be refused before sending.
         EXPECT_EQ(DecodeFailure(t.memories().GetUserMemoriesByIds(t.ctx()).RequestBody({}).Execute()),
                   "memories[0].id: no value given for required property id");
       }},
      {"an experiment memory nests whole records; null type is none", kExperimentMemory,
       [](T& t) {
         auto r = t.memories().GetMemory(t.ctx(), "x").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         // Unlike updatedAt above, a null type counts as not set, so what Has reports for a null
         // depends on the kind of field.
         EXPECT_FALSE(r->Data->HasType());
         EXPECT_EQ(r->Data->GetDiscoveryRun().GetStatus(), tamsel::DISCOVERYSTATUSENUM_RUNNING);
         EXPECT_EQ(r->Data->GetProject().GetName(), "n");
       }},
      {"an experiment memory whose experiment is null",
       R"({"id":"x","experiment":null,"discoveryRun":{},"project":{}})",
       [](T& t) {
         // The null passes as a present key and then fails as a record without an id. The empty
         // project would fail too, but the experiment is reported first.
         EXPECT_EQ(DecodeFailure(t.memories().GetMemory(t.ctx(), "x").Execute()),
                   "experiment.id: no value given for required property id");
       }},
      {"a memory page whose project breaks its rules",
       PageOf(
           R"([{"id":"x","experiment":{"id":"e","discoveryRunId":"r","title":"t","hypothesis":"h","status":"queued"},)"
           R"("discoveryRun":{"id":"r","projectId":"p","userId":"u","status":"running","taskDescription":"t","numVersions":1},)"
           R"("project":{"id":"p","userId":"u"}}])"),
       [](T& t) {
         EXPECT_EQ(DecodeFailure(t.memories().GetMemories(t.ctx()).Execute()),
                   "docs[0].project.name: no value given for required property name");
       }},
      {"a size reply lacking counts", R"({"estimatedTokens":1,"charCount":2})",
       [](T& t) {
         EXPECT_EQ(DecodeFailure(t.memories().GetMemorySystemSize(t.ctx()).Execute()),
                   "no value given for required property memoryCount");
       }},
      {"a size reply with every count; a share above 1 stays",
       R"({"estimatedTokens":10,"charCount":40,"memoryCount":2,"tokenLimit":8,"proportionUsed":1.25})",
       [](T& t) {
         auto r = t.memories().GetMemorySystemSize(t.ctx()).Execute();
         ASSERT_TRUE(r) << ErrText(r);
         // The share is 10 estimated tokens over a limit of 8, or 1.25. It is taken from the reply
         // without being capped at 1, and it is written back unchanged.
         EXPECT_FLOAT_EQ(r->Data->GetProportionUsed(), 1.25f);
         EXPECT_EQ(MustEncode(*r->Data),
                   R"({"charCount":40,"estimatedTokens":10,"memoryCount":2,"proportionUsed":1.25,"tokenLimit":8})");
       }},
      {"a null prompt reads empty", R"({"prompt":null,"more":1})",
       [](T& t) {
         auto r = t.memories().GetMemorySystemPrompt(t.ctx()).Execute();
         ASSERT_TRUE(r) << ErrText(r);
         // Plain text has no list of allowed values, so a null simply reads as empty here, where a
         // null source fails the reply.
         EXPECT_EQ(r->Data->GetPrompt(), "");
       }},
      {"a delete reply of any members", R"({"deleted":true,"id":"m"})",
       [](T& t) {
         auto r = t.memories().DeleteUserMemory(t.ctx(), "m").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         EXPECT_EQ(r->Data->at("deleted").Dump(), "true");
       }},
      {"log lines: time stamps and line texts stay as sent, no level is none",
       R"({"count":2,"nextCursor":null,"entries":[{"timestamp":"2024-05-01T12:00:00+02:00","line":"a","level":"warn",)"
       R"("labels":{"pod":"p"}},{"timestamp":"2024-05-01T10:00:00.25","line":"2024-05-01T10:00:00","level":null}]})",
       [](T& t) {
         auto r = t.logs().GetPlatformLogs(t.ctx()).Service("s").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         const auto& e = r->Data->GetEntries();
         ASSERT_EQ(e.size(), 2u);
         EXPECT_EQ(e[0].GetTimestamp(), "2024-05-01T12:00:00+02:00");
         EXPECT_EQ(e[0].GetLevel(), "warn");
         EXPECT_EQ(e[0].GetLabels().at("pod"), "p");
         // The log time stamp is a text field. It keeps its missing zone and its fraction, whereas
         // the createdAt of a memory is parsed and gains a Z.
         EXPECT_EQ(e[1].GetTimestamp(), "2024-05-01T10:00:00.25");
         EXPECT_EQ(e[1].GetLine(), "2024-05-01T10:00:00");  // a line of text is never repaired
         EXPECT_FALSE(e[1].HasLevel());
         EXPECT_FALSE(e[1].HasLabels());
         EXPECT_FALSE(e[1].GetLabelsOk().second);
         // The null cursor counts as present but reads as empty, so presence alone does not mean
         // that there is a cursor to continue from.
         EXPECT_TRUE(r->Data->HasNextCursor());
         EXPECT_EQ(r->Data->GetNextCursor(), "");
       }},
      {"a level the client does not know is kept as sent",
       R"({"count":2,"entries":[{"timestamp":"2024-05-01T10:00:00Z","line":"a"},{"timestamp":"2024-05-01T10:00:00Z","line":"b","level":"WARN"}]})",
       [](T& t) {
         auto r = t.logs().GetPlatformLogs(t.ctx()).Service("s").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         ASSERT_EQ(r->Data->GetEntries().size(), 2u);
         // The level of an entry is plain text and not a LogLevelEnum, so "WARN" survives although
         // the validating constructor accepts only "warn".
         EXPECT_EQ(r->Data->GetEntries()[1].GetLevel(), "WARN");
       }},
      {"an entry needs its line, not its time", R"({"count":1,"entries":[{"level":"info"}]})",
       [](T& t) {
         // The entry lacks both its time stamp and its line, and the error names the line. The
         // next row shows that a missing time stamp is accepted.
         EXPECT_EQ(DecodeFailure(t.logs().GetPlatformLogs(t.ctx()).Service("s").Execute()),
                   "entries[0].line: no value given for required property line");
       }},
      {"a time stamp that is no time, null or missing",
       R"({"count":3,"entries":[{"timestamp":"garbage","line":"a"},)"
       R"({"timestamp":null,"line":"b"},{"line":"c"}]})",
       [](T& t) {
         auto r = t.logs().GetPlatformLogs(t.ctx()).Service("s").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         const auto& e = r->Data->GetEntries();
         ASSERT_EQ(e.size(), 3u);
         EXPECT_EQ(e[0].GetTimestamp(), "garbage");
         // A null and a missing time stamp give the same empty text, so the getter cannot tell
         // them apart.
         EXPECT_EQ(e[1].GetTimestamp(), "");
         EXPECT_EQ(e[2].GetTimestamp(), "");
       }},
      {"a page without count", R"({"entries":[]})",
       [](T& t) {
         EXPECT_EQ(DecodeFailure(t.logs().GetPlatformLogs(t.ctx()).Service("s").Execute()),
                   "no value given for required property count");
       }},
      {"a page with a count and no entries or cursor", R"({"count":0})",
       [](T& t) {
         auto r = t.logs().GetPlatformLogs(t.ctx()).Service("s").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         // A missing list is told apart from an empty one: HasEntries is false because the key was
         // not in the reply, not because there were no lines.
         EXPECT_FALSE(r->Data->HasEntries());
         EXPECT_FALSE(r->Data->HasNextCursor());
       }},
      {"services: an empty object has none", "{}",
       [](T& t) {
         auto r = t.logs().GetLogServices(t.ctx()).Execute();
         ASSERT_TRUE(r) << ErrText(r);
         EXPECT_FALSE(r->Data->HasServices());
       }},
      {"a service without its name", R"({"services":[{"id":"tamsel","description":null}]})",
       [](T& t) {
         EXPECT_EQ(DecodeFailure(t.logs().GetLogServices(t.ctx()).Execute()),
                   "services[0].name: no value given for required property name");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer has to be set before the check runs, because the check sends its request at once
    // and decodes whatever the deployment then returns.
    AnswerJson(c.body);
    c.check(*this);
  }
}

// ------------------------------------------------------------------- records

TEST(MemoryRecordTest, PresetsBelongToTheConstructorOnly) {
  // Decoding does not go through the constructor, so the null availability and the absent source
  // stay unset instead of turning into on_demand and user. Neither key is written back, not even
  // as null.
  auto read = MustDecode<tamsel::UserMemoryCreate>(R"({"name":"n","body":"b","availability":null})");
  EXPECT_FALSE(read.HasAvailability());
  EXPECT_FALSE(read.HasSource());
  EXPECT_EQ(MustEncode(read), R"({"body":"b","name":"n"})");
  EXPECT_EQ(MustEncode(tamsel::NewUserMemoryCreate("n", "b")),
            R"({"availability":"on_demand","body":"b","name":"n","source":"user"})");

  tamsel::UserMemoryCreate missing;
  auto st = missing.UnmarshalJSON(R"({"body":"b"})");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "no value given for required property name");
}

TEST(LogEnumerationTest, ValidatingConstructorsNameTheTextAndTheAllowedList) {
  struct Case {
    // Both enumerations are reduced to a text result, so that one table can hold cases for either.
    std::function<core::Result<std::string>(std::string_view)> make;
    std::string text;
    std::string outcome;  // the value, or the error text
  };
  // Passes the error on unchanged, since its text is what the table compares; only the result type
  // changes from the enumeration to a string.
  auto level = [](std::string_view v) -> core::Result<std::string> {
    auto r = tamsel::NewLogLevelEnumFromValue(v);
    if (!r) return core::Fail(r.error());
    return r->String();
  };
  auto direction = [](std::string_view v) -> core::Result<std::string> {
    auto r = tamsel::NewLogDirectionEnumFromValue(v);
    if (!r) return core::Fail(r.error());
    return r->String();
  };
  // Matching is exact: "warning" does not stand for "warn", "Backward" fails on its capital, and
  // empty text is refused like any other unlisted value.
  const std::vector<Case> cases = {
      {level, "critical", "critical"},
      {level, "warning",
       "invalid value 'warning' for LogLevelEnum: valid values are [trace debug info warn error fatal critical "
       "unknown]"},
      {level, "",
       "invalid value '' for LogLevelEnum: valid values are [trace debug info warn error fatal critical unknown]"},
      {direction, "backward", "backward"},
      {direction, "Backward", "invalid value 'Backward' for LogDirectionEnum: valid values are [forward backward]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = c.make(c.text);
    // Compares the value on success and the error text on failure. A wrongly accepted "warning"
    // would give "warning" and miss the expected sentence.
    EXPECT_EQ(r ? *r : r.error().Text(), c.outcome);
  }
}

TEST(MemoryEnumerationTest, ValuesAreExactPerEnumeration) {
  // These constructors take any text, and IsValid compares it with the list of its own type, so
  // "agent" is valid as a source and invalid as an availability.
  EXPECT_TRUE(tamsel::MemorySource("agent").IsValid());
  EXPECT_FALSE(tamsel::MemoryAvailability("agent").IsValid());
  EXPECT_TRUE(tamsel::MemoryType("experiment").IsValid());
  EXPECT_FALSE(tamsel::MemoryAvailability("experiment").IsValid());
  tamsel::MemoryAvailability a(tamsel::MEMORYAVAILABILITY_DISABLED);
  // A JSON number is not text, so decoding fails, and the value held before must remain untouched.
  EXPECT_FALSE(a.UnmarshalJSON("3"));
  EXPECT_EQ(a, tamsel::MEMORYAVAILABILITY_DISABLED);
  // The size checks stop the test before the indexing below them. The positions matter because the
  // error texts above list the values in this order: critical is the seventh, at index 6.
  ASSERT_EQ(tamsel::AllowedLogLevelEnumEnumValues.size(), 8u);
  EXPECT_EQ(tamsel::AllowedLogLevelEnumEnumValues[6].String(), "critical");
  ASSERT_EQ(tamsel::AllowedLogDirectionEnumEnumValues.size(), 2u);
  EXPECT_EQ(tamsel::AllowedLogDirectionEnumEnumValues[1].String(), "backward");
  ASSERT_EQ(tamsel::AllowedMemoryAvailabilityEnumValues.size(), 3u);
  EXPECT_EQ(tamsel::AllowedMemoryAvailabilityEnumValues[1].String(), "on_demand");
}

}  // namespace memories_logs_test
