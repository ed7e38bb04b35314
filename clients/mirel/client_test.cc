// The planning client against a loopback deployment: what each family of
// operations sends (paging defaults, repeated ids, cursors, stream and
// download headers, the plan upload), what fails before sending, how each
// kind of reply comes back, and the task, mirel and plan-tree record rules.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/mirel/api_default_api.h"
#include "clients/mirel/api_internal_api.h"
#include "clients/mirel/api_mirels_api.h"
#include "clients/mirel/api_pyctuator_api.h"
#include "clients/mirel/api_tasks_api.h"
#include "clients/mirel/client_fwd.h"
#include "clients/mirel/model_http_validation_error.h"
#include "clients/mirel/model_project_mirel_summary.h"
#include "tests/testkit/client_fixture.h"
#include "tests/testkit/client_wire.h"
#include "tests/testkit/fake_deployment.h"

namespace mirel = clients::mirel;
namespace rt = clients::runtime;
namespace fs = std::filesystem;

namespace client_test {

using ::testing::HasSubstr;
using ::testing::Not;
using testkit::StatusOf;
using testkit::TextOf;
using testkit::WireCase;

// The path prefix under which the deployment is served. The wire cases below leave it out of their
// URLs because ExpectWire receives it separately; a handler registered directly on fake_ has to
// spell it out.
constexpr const char* kRoot = "/mirel";

// Adds short names for the two services used most. Both return references into client_, so they
// are valid only while the fixture holds its client; the other services are reached through
// client_ directly.
class MirelTest : public testkit::WireClientTest<mirel::APIClient, &mirel::NewConfiguration, &mirel::NewAPIClient> {
 public:
  MirelTest() : WireClientTest(kRoot) {}
  mirel::MirelsAPI& mirels() { return *client_->MirelsAPI; }
  mirel::TasksAPI& tasks() { return *client_->TasksAPI; }
};

// A task with every required key; `more` is spliced in before the closing brace.
std::string Task(const std::string& id, const std::string& more = "") {
  // Builds the affordances object first: twelve flags, all false. The comma goes in front of a
  // flag only when text is already there, so the list has none at either end.
  std::string flags;
  for (const char* f :
       {"canFocus", "canStart", "canForceStart", "canStop", "canEdit", "canMarkAsComplete", "canCreatePullRequest",
        "canViewPullRequest", "canRetry", "canForceRetry", "canResume", "canRespond"})
    flags += std::string(flags.empty() ? "" : ",") + "\"" + f + "\":false";
  // The id is pasted in unescaped, so it must not contain quotes or backslashes. A non-empty
  // `more` must begin with its own comma: Task("a", R"(,"children":[])") ends in ,"children":[]}.
  // The position is null on purpose, since the key has to be present but may hold null.
  return R"({"id":")" + id +
         R"(","name":"n","taskType":"agent","taskStatus":"todo","agentStatus":"pending",)"
         R"("status":"running","projectId":"p","userId":"u","position":null,"createdAt":"2026-01-01T00:00:00Z",)"
         R"("updatedAt":"2026-01-01T00:00:00Z","affordances":{)" +
         flags + "}" + more + "}";
}

// ------------------------------------------------------------ request shapes

TEST_F(MirelTest, RequestShapes) {
  // An empty name and a false flag are set explicitly to show that being set, not being non-empty,
  // decides whether a key is written.
  mirel::MirelCreateRequest create;
  create.SetPlanningPrompt("plan it");
  create.SetProjectId("p1");
  create.SetName("");
  create.SetTriggerPlanning(false);
  mirel::MirelStartPlanningRequest plan;  // nothing set
  mirel::TaskRunRequest run;
  run.SetForceStart(true);
  mirel::TaskUpdateRequest upd;
  // Only taskStatus and a null size are touched. The expected body therefore has two keys, and no
  // "status" may slip in beside "taskStatus".
  upd.SetTaskStatus(mirel::TaskStatus("skipped"));
  upd.SetSizeNil();
  // dependsOn is left unset here, yet the expected body carries it as null: a required key is
  // written even without a value, unlike an optional one.
  mirel::SetTaskDependencyRequest dep;
  dep.SetTaskId("t2");
  mirel::SetTasksDependenciesRequest deps;
  deps.SetDependencies({dep});
  // The arguments are the response text and skipInteraction. Both keys are expected on the wire
  // even though the text is empty; modelType appears only after its setter is called.
  auto answer = mirel::NewPlanningResponseRequest("", true);
  auto answer_with_model = mirel::NewPlanningResponseRequest("Use Redis", false);
  answer_with_model.SetModelType("m-1");

  // Each entry gives a name, the call, the method, the URL and the body, where nullopt means that
  // no body is sent and "null" is a real four-character body. Two entries go on with the Accept
  // values, and one of them adds extra headers. Query keys are expected in sorted order, while
  // repeated ids keep the caller's order. The lambdas hold the requests above by reference, so
  // those must outlive the ExpectWire call.
  std::vector<WireCase> cases = {
      {"mirel list sends its paging defaults", [&] { return StatusOf(mirels().GetMirels(ctx()).Execute()); }, "GET",
       "/v1/mirels?page=1&perPage=50", std::nullopt},
      {"ids repeat in order beside the other keys",
       [&] { return StatusOf(mirels().GetMirels(ctx()).Ids({"a", "b"}).ProjectId("p").Execute()); }, "GET",
       "/v1/mirels?ids=a&ids=b&page=1&perPage=50&projectId=p", std::nullopt},
      {"the mirel's tasks name it twice, independently",
       [&] { return StatusOf(mirels().GetMirelTasks(ctx(), "m1").MirelId2("m2").Ids({}).PerPage(0).Execute()); }, "GET",
       "/v1/mirels/m1/tasks?mirelId=m2&page=1&perPage=0", std::nullopt},
      {"a summary without projects sends no query",
       [&] { return StatusOf(mirels().GetMirelsSummary(ctx()).Execute()); }, "GET", "/v1/mirels/summary", std::nullopt},
      {"a summary repeats the project ids",
       [&] { return StatusOf(mirels().GetMirelsSummary(ctx()).ProjectId({"p1", "p2"}).Execute()); }, "GET",
       "/v1/mirels/summary?projectId=p1&projectId=p2", std::nullopt},
      {"plan content always says whether only leaves",
       [&] { return StatusOf(client_->InternalAPI->GetPlanContent(ctx(), "m 1").Execute()); }, "GET",
       "/internal/mirels/m%201/plan-content?only_leaf_tasks=false", std::nullopt},
      {"a create writes what the caller set, keys sorted",
       [&] { return StatusOf(mirels().CreateMirel(ctx()).MirelCreateRequest(create).Execute()); }, "POST", "/v1/mirels",
       R"({"name":"","planningPrompt":"plan it","projectId":"p1","triggerPlanning":false})"},
      {"an unset optional body goes out as null",
       [&] { return StatusOf(mirels().GenerateMirelName(ctx(), "m1").Execute()); }, "POST",
       "/v1/mirels/m1/generate-name", "null"},
      {"a required body with nothing set is an empty object",
       [&] { return StatusOf(mirels().StartPlanning(ctx(), "m1").MirelStartPlanningRequest(plan).Execute()); }, "POST",
       "/v1/mirels/m1/start-planning", "{}"},
      {"a cancel sends no body", [&] { return StatusOf(mirels().CancelMirelCoding(ctx(), "m1").Execute()); }, "POST",
       "/v1/mirels/m1/coding/cancel", std::nullopt},
      {"an empty answer to the planning agent still says both keys",
       [&] {
         // The id "m 1" has to appear as m%201: a space in a path segment is percent-encoded,
         // while the upload test below expects a plus sign for one in a query value.
         return StatusOf(mirels().RespondToMirelPlanning(ctx(), "m 1").PlanningResponseRequest(answer).Execute());
       },
       "POST", "/v1/mirels/m%201/planning/response", R"({"response":"","skipInteraction":true})"},
      {"an answer names its model when given one",
       [&] {
         // The same operation with a model set: modelType comes first in the body because keys are
         // sorted, not because of the order of the setters.
         return StatusOf(
             mirels().RespondToMirelPlanning(ctx(), "m1").PlanningResponseRequest(answer_with_model).Execute());
       },
       "POST", "/v1/mirels/m1/planning/response",
       R"({"modelType":"m-1","response":"Use Redis","skipInteraction":false})"},
      {"messages start without a cursor",
       [&] { return StatusOf(mirels().GetMirelPlanningMessages(ctx(), "m1").Execute()); }, "GET",
       "/v1/mirels/m1/planning/messages?perPage=50", std::nullopt},
      {"a stream resumes from the last event",
       [&] { return StatusOf(mirels().StreamMirelCoding(ctx(), "m1").LastEventID("41").Execute()); },
       "GET",
       "/v1/mirels/m1/coding/stream",
       std::nullopt,
       {"application/json"},
       {{"Last-Event-ID", "41"}}},
      {"a download without setters asks for JSON only",
       [&] { return StatusOf(mirels().DownloadPlan(ctx(), "m1").Execute()); }, "GET",
       "/v1/mirels/m1/download?only_leaf_tasks=false", std::nullopt},
      {"a download with an accept value carries both",
       [&] { return StatusOf(mirels().DownloadPlan(ctx(), "m1").OnlyLeafTasks(true).Accept("text/csv").Execute()); },
       "GET",
       "/v1/mirels/m1/download?only_leaf_tasks=true",
       std::nullopt,
       {"application/json", "text/csv"}},
      {"task list sends its paging defaults", [&] { return StatusOf(tasks().GetTasks(ctx()).Execute()); }, "GET",
       "/v1/tasks?page=1&perPage=50", std::nullopt},
      {"task list filters",
       [&] { return StatusOf(tasks().GetTasks(ctx()).MirelId("m").ProjectId("p").Ids({"a", "b", "c"}).Execute()); },
       "GET", "/v1/tasks?ids=a&ids=b&ids=c&mirelId=m&page=1&perPage=50&projectId=p", std::nullopt},
      {"a run forced", [&] { return StatusOf(tasks().RunTask(ctx(), "t1").TaskRunRequest(run).Execute()); }, "POST",
       "/v1/tasks/t1/run", R"({"forceStart":true})"},
      {"an update keeps status and taskStatus apart",
       [&] { return StatusOf(tasks().UpdateTask(ctx(), "t1").TaskUpdateRequest(upd).Execute()); }, "PATCH",
       "/v1/tasks/t1", R"({"size":null,"taskStatus":"skipped"})"},
      {"dependencies write a never-set list as null",
       [&] { return StatusOf(tasks().SetTasksDependencies(ctx()).SetTasksDependenciesRequest(deps).Execute()); }, "PUT",
       "/v1/tasks/dependencies", R"({"dependencies":[{"dependsOn":null,"taskId":"t2"}]})"},
      {"pull-request details with an empty body",
       [&] { return StatusOf(tasks().GetTaskPrDetails(ctx(), "t1").ChangesetPRDetailsRequest({}).Execute()); }, "POST",
       "/v1/tasks/t1/pr-details", "{}"},
      {"a probe", [&] { return StatusOf(client_->DefaultAPI->OptionsMonitoringLoggersOptions(ctx()).Execute()); },
       "OPTIONS", "/monitoring/loggers", std::nullopt},
      {"info", [&] { return StatusOf(client_->PyctuatorAPI->GetInfoMonitoringInfoGet(ctx()).Execute()); }, "GET",
       "/monitoring/info", std::nullopt},
      {"a task stream without a last event", [&] { return StatusOf(tasks().StreamTask(ctx(), "t1").Execute()); }, "GET",
       "/v1/tasks/t1/stream", std::nullopt},
  };
  testkit::ExpectWire(*wire_, kRoot, cases);
  // This relies on the order of the table: the stream without a last event must stay the final
  // entry, or the check would look at some other request.
  EXPECT_FALSE(wire_->Sent().at(0).headers.Has("Last-Event-ID"));  // the last case, a task stream without one
}

// Walks three pages as a caller would, feeding each nextCursor into the following request until
// hasMore is false, then checks both the events collected and the queries sent.
TEST_F(MirelTest, TaskMessagesPageByCursor) {
  fake_.OnRegex("GET", std::string(kRoot) + "/v1/tasks/t1/messages", [](const testkit::RecordedRequest& r) {
    // A request without a cursor is treated as an empty one. The chain is: none gives "c1", "c1"
    // gives "c2", and "c2" gives null with hasMore false. The values carry their own quotes
    // because they are spliced into the JSON as they are, which lets null go in bare.
    auto cursor = r.Query("cursor").value_or("");
    std::string next = cursor.empty() ? R"("c1")" : cursor == "c1" ? R"("c2")" : "null";
    bool more = cursor != "c2";
    return testkit::Reply::Text(200,
                                R"({"docs":[{"eventId":"e)" + cursor +
                                    R"(","type":"t","agentRunId":"r","payload":{"n":1}}],"nextCursor":)" + next +
                                    R"(,"hasMore":)" + (more ? "true" : "false") + "}",
                                "application/json");
  });
  std::vector<std::string> seen;
  std::optional<std::string> cursor;
  // Three rounds are enough; the bound keeps a cursor that fails to advance from looping forever,
  // and the comparisons below would then fail.
  for (int guard = 0; guard < 10; ++guard) {
    auto req = tasks().GetTaskMessages(ctx(), "t1").PerPage(2);
    // The setter's result is assigned back, so the request executed below is the one that carries
    // the cursor.
    if (cursor) req = req.Cursor(*cursor);
    auto r = req.Execute();
    ASSERT_TRUE(r && r->Data) << TextOf(StatusOf(r));
    for (const auto& m : r->Data->GetDocs()) seen.push_back(m.GetEventId());
    if (!r->Data->GetHasMore()) break;
    // hasMore and nextCursor are separate keys, so the cursor is checked before it is read.
    ASSERT_TRUE(r->Data->HasNextCursor());
    cursor = r->Data->GetNextCursor();
  }
  // The event id is "e" followed by the cursor of the request, so the list shows which pages were
  // fetched and in what order.
  EXPECT_EQ(seen, (std::vector<std::string>{"e", "ec1", "ec2"}));
  std::vector<std::string> queries;
  // Keeps what follows the question mark. Without one, find gives npos, adding 1 wraps to 0, and
  // the whole URL is kept, which fails the comparison below.
  for (const auto& r : wire_->Sent()) queries.push_back(r.url.substr(r.url.find('?') + 1));
  EXPECT_EQ(queries, (std::vector<std::string>{"perPage=2", "cursor=c1&perPage=2", "cursor=c2&perPage=2"}));
}

// ----------------------------------------------------------------- upload

class UploadTest : public MirelTest {
 protected:
  // The base sets up first, as the tests here use its client and wire. The process id in the
  // folder name keeps test processes running at the same time out of each other's files.
  void SetUp() override {
    MirelTest::SetUp();
    dir_ = fs::temp_directory_path() / ("mirel-upload-" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "plans");
  }
  void TearDown() override { fs::remove_all(dir_); }
  rt::FileHandle Open(const fs::path& p) {
    // Uses EXPECT because a fatal assertion cannot return from a function with a result. A failed
    // open is recorded and yields a null handle, so a caller that depends on the handle has to
    // check it.
    auto f = rt::UploadFile::Open(p.string());
    EXPECT_TRUE(f) << TextOf(StatusOf(f));
    return f ? *f : nullptr;
  }
  fs::path dir_;
};

TEST_F(UploadTest, SendsOneFilePartNamedFile) {
  // The file sits in a subfolder so that the test can tell a bare file name from a path in the
  // form data.
  auto path = dir_ / "plans" / "plan.md";
  std::ofstream(path, std::ios::binary) << "# Plan\n";
  auto r = mirels().UploadPlanCreate(ctx()).ProjectId("p 1").File(Open(path)).Execute();
  ASSERT_TRUE(r) << TextOf(StatusOf(r));
  EXPECT_FALSE(r->Data.has_value());  // an empty reply is no record
  auto sent = wire_->Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  // The setter is called ProjectId but the key on the wire is project_id, and the space in "p 1"
  // becomes a plus sign.
  EXPECT_TRUE(sent[0].url.ends_with("/v1/mirels/upload?project_id=p+1")) << sent[0].url;
  auto type = sent[0].headers.Get("Content-Type").value_or("");
  ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=")) << type;
  const std::string& body = sent[0].body.value_or("");
  // The part is matched byte for byte: each header line ends in CRLF, an empty line closes the
  // headers, and the file's content follows unchanged.
  EXPECT_THAT(body, HasSubstr("Content-Disposition: form-data; name=\"file\"; filename=\"plan.md\"\r\n"
                              "Content-Type: application/octet-stream\r\n\r\n# Plan\n"));
  // Only the last component of the path may leave the machine; the local folder must not show up
  // anywhere in the body.
  EXPECT_THAT(body, Not(HasSubstr("plans/")));

  // An empty file gives a form without a part (which this server refuses).
  auto empty = dir_ / "empty.md";
  // Opening the stream is enough to create the file, and nothing is written to it, so its length
  // is zero.
  std::ofstream(empty).flush();
  // Forget the first upload, so that the count and index below refer to the empty file alone.
  wire_->Clear();
  (void)mirels().UploadPlanCreate(ctx()).ProjectId("p").File(Open(empty)).Execute();
  // The request still goes out; only the part is absent. The call's own result is ignored because
  // the subject here is what was sent.
  ASSERT_EQ(wire_->Sent().size(), 1u);
  EXPECT_THAT(wire_->Sent()[0].body.value_or(""), Not(HasSubstr("Content-Disposition")));
}

TEST_F(UploadTest, AFileThatCannotBeReadSendsNothing) {
#ifdef _WIN32
  GTEST_SKIP() << "a folder does not open as a file on Windows";
#endif
  auto unreadable = Open(dir_ / "plans");  // a directory opens but does not read
  ASSERT_NE(unreadable, nullptr);
  auto r = mirels().UploadPlanCreate(ctx()).ProjectId("p").File(unreadable).Execute();
  ASSERT_FALSE(r);
  // The error names the full local path and the step that failed. It surfaces before any request
  // is made, which the empty wire confirms.
  EXPECT_EQ(r.error().Text(), "read " + (dir_ / "plans").string() + ": read error");
  EXPECT_TRUE(wire_->Sent().empty());

  // With both inputs absent only projectId is reported, so the checks run in a fixed order and
  // stop at the first failure. Once projectId is given, the same call complains about the file.
  auto none = mirels().UploadPlanCreate(ctx()).Execute();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "projectId is required and must be specified");
  auto nofile = mirels().UploadPlanCreate(ctx()).ProjectId("p").Execute();
  ASSERT_FALSE(nofile);
  EXPECT_EQ(nofile.error().Text(), "file is required and must be specified");
  EXPECT_TRUE(wire_->Sent().empty());
}

// ------------------------------------------------------ required parameters

TEST_F(MirelTest, MissingRequiredBodiesSendNothing) {
  // Pairs a call with the parameter name its error must begin with. The name is the operation's
  // parameter, in lower camel case, not the name of the setter.
  struct Case {
    std::function<core::Status()> call;
    const char* input;
  };
  // All but the last entry leave out a request body. The last one passes an empty path id, which
  // counts as missing just as an unset body does and must not produce a URL with an empty segment.
  std::vector<Case> cases = {
      {[&] { return StatusOf(mirels().CreateMirel(ctx()).Execute()); }, "mirelCreateRequest"},
      {[&] { return StatusOf(mirels().CreateMirelTask(ctx(), "m").Execute()); }, "taskCreateRequest"},
      {[&] { return StatusOf(mirels().UpdateMirel(ctx(), "m").Execute()); }, "mirelUpdateRequest"},
      {[&] { return StatusOf(mirels().UpdateStatus(ctx(), "m").Execute()); }, "mirelUpdateStatusRequest"},
      {[&] { return StatusOf(mirels().StartPlanning(ctx(), "m").Execute()); }, "mirelStartPlanningRequest"},
      {[&] { return StatusOf(mirels().StoreMirelPlanning(ctx(), "m").Execute()); }, "mirelPlanningInput"},
      {[&] { return StatusOf(mirels().StartCoding(ctx(), "m").Execute()); }, "mirelStartCodingRequest"},
      {[&] { return StatusOf(mirels().RespondToMirelPlanning(ctx(), "m").Execute()); }, "planningResponseRequest"},
      {[&] { return StatusOf(tasks().CreateTask(ctx()).Execute()); }, "taskCreateRequest"},
      {[&] { return StatusOf(tasks().GetTaskPrDetails(ctx(), "t").Execute()); }, "changesetPRDetailsRequest"},
      {[&] { return StatusOf(tasks().RunTask(ctx(), "t").Execute()); }, "taskRunRequest"},
      {[&] { return StatusOf(tasks().SetTasksDependencies(ctx()).Execute()); }, "setTasksDependenciesRequest"},
      {[&] { return StatusOf(tasks().UpdateTask(ctx(), "t").Execute()); }, "taskUpdateRequest"},
      {[&] { return StatusOf(mirels().GetMirel(ctx(), "").Execute()); }, "mirelId"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.input);
    auto st = k.call();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), std::string(k.input) + " is required and must be specified");
  }
  // One check after the loop covers the whole table: nothing is cleared between cases, so a
  // request sent by an earlier one would still be recorded.
  EXPECT_TRUE(wire_->Sent().empty());
}

// ------------------------------------------------------------ result kinds

TEST_F(MirelTest, ReplyKinds) {
  // A list result: "[]" is an empty list, an empty body no list at all.
  Answer(200, "[]");
  // Two levels are checked throughout this test: the outer result says whether the call succeeded,
  // and Data says whether the reply held a value. A call can succeed with Data empty.
  auto tree = mirels().GetMirelTasksHierarchy(ctx(), "m").Execute();
  ASSERT_TRUE(tree && tree->Data);
  EXPECT_TRUE(tree->Data->empty());
  Answer(200, "");
  tree = mirels().GetMirelTasksHierarchy(ctx(), "m").Execute();
  ASSERT_TRUE(tree);
  EXPECT_FALSE(tree->Data.has_value());

  // An untyped result: "{}" is an empty object, 204 nothing.
  Answer(200, "{}");
  // Here the value is free-form JSON, so its dump is compared; a mere presence check would not
  // tell "{}" from other content.
  auto del = mirels().DeleteMirel(ctx(), "m").Execute();
  ASSERT_TRUE(del && del->Data);
  EXPECT_EQ(del->Data->Dump(), "{}");
  Answer(204, "");
  del = mirels().DeleteMirel(ctx(), "m").Execute();
  ASSERT_TRUE(del);
  EXPECT_FALSE(del->Data.has_value());

  // The mirel streams are ordinary replies read whole; the task stream decodes
  // its reply, so an event stream fails there.
  const std::string events = "id: 1\ndata: {}\n\nid: 2\ndata: {}\n\n";
  Answer(200, events, "text/event-stream");
  // The raw text stays available in Http.body, so a caller of this stream has to split the events
  // itself.
  auto stream = mirels().StreamMirel(ctx(), "m").Execute();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->Http.body, events);
  // No new answer is set, so the task stream gets the same event text. The call fails on the
  // content type although the status is 200.
  auto task_stream = tasks().StreamTask(ctx(), "t").Execute();
  ASSERT_FALSE(task_stream);
  // Points into the error held by task_stream, so it must not be used after that result is gone.
  // The body is kept in the error, which lets a caller still read the events.
  auto* e = task_stream.error().As<rt::GenericOpenAPIError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Error(), "undefined response type");
  EXPECT_EQ(e->Body(), events);

  std::string zoneless = Task("t1");
  // Replaces the first match only, which is the time in createdAt: nine characters become eight
  // and the Z is dropped. updatedAt keeps its zone.
  zoneless.replace(zoneless.find("00:00:00Z"), 9, "00:00:00");
  // 299 is the last status accepted as a success, and 300 below is the first one refused, so the
  // pair pins the boundary.
  Answer(299, zoneless);
  auto task = tasks().GetTask(ctx(), "t1").Execute();
  ASSERT_TRUE(task && task->Data);
  // A time without a zone is read as UTC, so it formats with the Z it lacked in the reply.
  EXPECT_EQ(task->Data->GetCreatedAt().Format(), "2026-01-01T00:00:00Z");
  // A complete, valid task is sent again so that only the status can be the reason for the
  // failure.
  Answer(300, Task("t1"));
  task = tasks().GetTask(ctx(), "t1").Execute();
  ASSERT_FALSE(task);
  EXPECT_TRUE(task.error().Text().starts_with("300 ")) << task.error().Text();

  Answer(422, "");
  auto bad = tasks().CancelTaskRun(ctx(), "t").Execute();
  ASSERT_FALSE(bad);
  ASSERT_NE(bad.error().As<rt::GenericOpenAPIError>(), nullptr);
  // The typed error model is attached for a 422 even when the body is empty, so a non-null model
  // does not prove that the server sent any details.
  EXPECT_NE(bad.error().As<rt::GenericOpenAPIError>()->ModelAs<mirel::HTTPValidationError>(), nullptr);
  EXPECT_TRUE(bad.error().Text().starts_with("422 Unprocessable Entity"));
}

// ------------------------------------------------------------ record rules

template <class T>
std::string DecodeError(const std::string& json) {
  // Decodes into a fresh value on each call, so no case can inherit fields from another. The text
  // is "<success>" when decoding works, which lets the tables hold good and bad cases in one
  // column.
  T v;
  return TextOf(v.UnmarshalJSON(json));
}

TEST(MirelRecords, TaskRules) {
  struct Case {
    const char* name;
    std::string json;
    std::string error;  // "<success>" when it decodes
  };
  // Makes a valid task that differs in one key. A null pointer removes the key, while the text
  // "null" sets it to JSON null, and the two lead to different errors. Other values are parsed as
  // JSON, so a string needs its own quotes: R"("done")".
  auto with = [](const char* key, const char* value) {
    auto doc = nlohmann::json::parse(Task("t"));
    if (value == nullptr)
      doc.erase(key);
    else
      doc[key] = nlohmann::json::parse(value);
    return doc.dump();
  };
  // A null in a required enum is checked as an empty string, hence the error text starting with a
  // blank, while a null in the optional pullRequestStatus is accepted. In the USERID case,
  // insert(1) places the key just after the opening brace. Errors inside nested records are
  // prefixed with their path, one children[0] for each level descended.
  std::vector<Case> cases = {
      {"a complete task", Task("t"), "<success>"},
      {"position must be present", with("position", nullptr), "no value given for required property position"},
      {"status is checked beside agentStatus", with("status", nullptr), "no value given for required property status"},
      {"an agent state outside the seven", with("agentStatus", R"("completed")"),
       "completed is not a valid TaskAgentStatus"},
      {"a plan state outside the three", with("taskStatus", R"("done")"), "done is not a valid TaskStatus"},
      {"a null kind", with("taskType", "null"), " is not a valid TaskType"},
      {"a null pull-request state", with("pullRequestStatus", "null"), "<success>"},
      {"a pull-request state outside the eight", with("pullRequestStatus", R"("MERGED")"),
       "MERGED is not a valid TaskPullRequestStatus"},
      {"affordances null", with("affordances", "null"),
       "affordances.canFocus: no value given for required property canFocus"},
      {"the required check is exact", with("userId", nullptr).insert(1, R"("USERID":"u",)"),
       "no value given for required property userId"},
      {"a child three levels down without userId",
       Task("a",
            R"(,"children":[)" +
                Task("b", R"(,"children":[)" + Task("c", R"(,"children":[)" + with("userId", nullptr) + "]") + "]") +
                "]"),
       "children[0].children[0].children[0].userId: no value given for required property userId"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(DecodeError<mirel::TaskResponse>(k.json), k.error);
  }

  // The good path through a nested task: b carries an empty child list, a null position and a
  // "Size" key with a capital letter.
  mirel::TaskResponse t;
  ASSERT_TRUE(t.UnmarshalJSON(Task("a", R"(,"children":[)" + Task("b", R"(,"children":[],"Size":3)") + "]")));
  ASSERT_EQ(t.GetChildren().size(), 1u);
  const auto& b = t.GetChildren()[0];
  // An empty list counts as present, so having children and the number of them are separate
  // questions.
  EXPECT_TRUE(b.HasChildren());
  EXPECT_EQ(b.GetSize(), 3);  // a key in other letter case still fills its member
  // The plain getter turns null into 0. Only the Ok form tells them apart: a null pointer with
  // true means that the key was there and held null.
  EXPECT_EQ(b.GetPosition(), 0);
  EXPECT_EQ(b.GetPositionOk(), (std::pair<const int32_t*, bool>{nullptr, true}));
  EXPECT_FALSE(t.GetChildren()[0].GetChildren().size());
}

TEST(MirelRecords, TreesBeyondTheDepthLimitFailCleanly) {
  // Both trees start from one valid leaf, so that depth is the only thing wrong with them.
  std::string task = Task("leaf"), plan = R"({"id":1,"level":"task","name":"n","description":"d"})";
  // Each round wraps the previous text in a record and an array, two JSON levels at a time. After
  // 300 rounds the task tree is 301 records deep.
  for (int i = 0; i < 300; ++i) {
    task = Task("t", R"(,"children":[)" + task + "]");
    plan = R"({"id":1,"level":"epic","name":"n","description":"d","children":[)" + plan + "]}";
  }
  mirel::TaskResponse t;
  // Set before the decode, to see afterwards whether the failed call touched the record.
  t.SetId("kept");
  auto st = t.UnmarshalJSON(task);
  ASSERT_FALSE(st);
  EXPECT_THAT(TextOf(st), HasSubstr("nesting deeper than"));
  EXPECT_EQ(t.GetId(), "kept");  // a failed decode changes nothing
  // The same limit is reached through another type: the deep plan hangs under roots instead of
  // being the document itself.
  EXPECT_THAT(DecodeError<mirel::MirelPlanningOutput>(R"({"planStatus":"complete","roots":[)" + plan + "]}"),
              HasSubstr("nesting deeper than"));
}

TEST(MirelRecords, MirelAndPlanRules) {
  // Left without its closing brace on purpose: each case that uses it appends either "}" or
  // further keys and then the brace.
  const std::string mirel =
      R"({"id":"m","userId":"u","projectId":"p","name":null,"planningPrompt":"x","status":"in_progress",)"
      R"("createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z")";
  // Complete, unlike the fragment above. It holds a null, a false and an empty list, so the round
  // trip at the end can show that such values survive.
  const std::string plan_item =
      R"({"id":1,"level":"unknown","name":"n","description":"d","parentId":null,"frozen":false,"dependsOn":[]})";
  struct Case {
    const char* name;
    // A function rather than a JSON string, because each case may decode into a different record
    // type.
    std::function<std::string()> decode;
    std::string error;
  };
  // The lambdas read the two texts above by reference. In several cases more than one value is
  // unusual, and the expected error shows which one matters: a null docs list or a null payload
  // passes, and the missing key beside it is what gets reported.
  std::vector<Case> cases = {
      {"a short mirel with a null name", [&] { return DecodeError<mirel::MirelResponse>(mirel + "}"); }, "<success>"},
      {"an upper-case state",
       [&] {
         // Enum values are compared with their exact case, even though keys are not: "FAILED" is
         // refused here, while "Size" filled its member in the task test.
         return DecodeError<mirel::MirelResponse>(
             R"({"id":"m","userId":"u","projectId":"p","name":"n","planningPrompt":"x","status":"FAILED","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"})");
       },
       "FAILED is not a valid MirelStatus"},
      {"a full mirel needs affordances", [&] { return DecodeError<mirel::FullMirelResponse>(mirel + "}"); },
       "no value given for required property affordances"},
      {"affordances need buildPlan",
       [&] { return DecodeError<mirel::FullMirelResponse>(mirel + R"(,"affordances":{}})"); },
       "affordances.buildPlan: no value given for required property buildPlan"},
      {"a null task in a mirel",
       [&] {
         // A null list element is treated as a record with no keys, so it fails on its first
         // required one, at tasks[0].id. The affordances are complete here, which leaves the null
         // task as the only problem.
         return DecodeError<mirel::FullMirelResponse>(
             mirel +
             R"(,"tasks":[null],"affordances":{"buildPlan":{"canBuild":true,"canStop":true,"canRetry":true,"canForceRetry":true,"canResume":true}}})");
       },
       "tasks[0].id: no value given for required property id"},
      {"a null project count", [&] { return DecodeError<mirel::MirelSummaryResponse>(R"({"summaries":{"p":null}})"); },
       "summaries.p.numberOfMirels: no value given for required property numberOfMirels"},
      {"a plan item at level unknown", [&] { return DecodeError<mirel::PlanItemOutput>(plan_item); }, "<success>"},
      {"a level in upper case",
       [&] { return DecodeError<mirel::PlanItemInput>(R"({"id":1,"level":"Epic","name":"n","description":"d"})"); },
       "Epic is not a valid PlanLevelEnum"},
      {"a null plan state", [&] { return DecodeError<mirel::MirelPlanningInput>(R"({"roots":[],"planStatus":null})"); },
       " is not a valid PlanStatus"},
      {"a deep item without description",
       [&] {
         // The two outer items are valid and only the innermost lacks its description, so the path
         // in the error has to count every level: the root, its child and that child's child.
         return DecodeError<mirel::MirelPlanningInput>(
             R"({"planStatus":"incomplete","roots":[{"id":1,"level":"epic","name":"n","description":"d","children":[{"id":2,"level":"task","name":"n","description":"d","children":[{"id":3,"level":"subtask","name":"n"}]}]}]})");
       },
       "roots[0].children[0].children[0].description: no value given for required property description"},
      {"a document in an unknown format",
       [&] { return DecodeError<mirel::MirelPlanContent>(R"({"name":null,"format":"pdf","content":""})"); },
       "pdf is not a valid DownloadFormat"},
      {"a page needs hasPrevPage",
       [&] {
         // docs is present but null, which satisfies the check for presence; hasPrevPage is the
         // key that is missing.
         return DecodeError<mirel::MirelListResponse>(
             R"({"docs":null,"page":1,"totalPages":1,"totalDocs":0,"hasNextPage":false})");
       },
       "no value given for required property hasPrevPage"},
      {"a message needs its run",
       [&] {
         // The payload is null and accepted; the run id is absent, and the error gives the
         // position of the message in the list.
         return DecodeError<mirel::AgentRunMessagesResponse>(
             R"({"docs":[{"eventId":"e","type":"t","payload":null}],"hasMore":false})");
       },
       "docs[0].agentRunId: no value given for required property agentRunId"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(k.decode(), k.error);
  }

  mirel::PlanItemOutput item;
  ASSERT_TRUE(item.UnmarshalJSON(plan_item));
  // Has means that the key was in the document: true for a null parentId and for a false frozen,
  // false for updated, which plan_item does not mention.
  EXPECT_TRUE(item.HasParentId());
  EXPECT_TRUE(item.HasFrozen());
  EXPECT_FALSE(item.HasUpdated());
  auto out = item.MarshalJSON();
  ASSERT_TRUE(out);
  // The keys come back sorted rather than in input order. The null, the false and the empty list
  // are written again, and members that were not in the input stay out.
  EXPECT_EQ(*out,
            R"({"dependsOn":[],"description":"d","frozen":false,"id":1,"level":"unknown","name":"n","parentId":null})");
  // The same rule for a record built with setters: an explicit null and a false are both written,
  // and the untouched members are left out.
  mirel::MirelStartCodingRequest coding;
  coding.SetValidateCompilation(false);
  coding.SetModelTypeNil();
  // A failed encoding becomes an empty string here, so it shows up as a mismatch.
  EXPECT_EQ(coding.MarshalJSON().value_or(""), R"({"modelType":null,"validateCompilation":false})");
}

}  // namespace client_test
