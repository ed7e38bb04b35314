// The planning facade against a loopback server: the bodies it sends, the
// records it makes of the replies, the stamp repair of its transport, the
// hand-built answer, and the decoding of the agents' stream events.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal/corvane/agent_events.h"
#include "internal/corvane/errors.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/shown_error_test.h"
#include "internal/httpx/limit_test.h"
#include "internal/httpx/loopback_server_test.h"
#include "tests/testkit/records.h"

namespace corvane {
namespace planning_test {

using namespace std::chrono_literals;
using nlohmann::json;

// Drives the client against a loopback HTTP server whose handler records each request and answers
// from a table of canned replies. A test fills the table with Serve, calls the client, then
// empties the record with TakeSent and checks what was sent and in what order. The table and the
// record are shared with the server's threads, so a mutex guards both. The stamp repair, the
// answer body and the stream event decoding are checked as plain functions with no server. The
// last test walks a very long task list under a memory limit.
struct Sent {
  std::string method, target, body, auth;
};

// A default Canned is a 200 with no body. The type matters only when there is a body, since the
// handler sets no content for an empty one.
struct Canned {
  int status = 200;
  std::string body;
  std::string type = "application/json";
};

// Builds a task as the service would send it, with awkward values on purpose: a null position, a
// zoneless createdAt with a fraction, and an updatedAt two hours off UTC. TaskRecordFromReply
// depends on these exact stamps.
json task(const std::string& id, json extra = json::object()) {
  json t = {{"id", id},
            {"name", "Task " + id},
            {"taskType", "agent"},
            {"taskStatus", "todo"},
            {"agentStatus", "pending"},
            {"status", "pending"},
            {"projectId", "p1"},
            {"userId", "u1"},
            {"position", nullptr},
            {"createdAt", "2025-03-01T09:30:00.999"},
            {"updatedAt", "2025-03-01T11:30:00+02:00"},
            {"affordances",
             {{"canFocus", false},
              {"canStart", true},
              {"canForceStart", false},
              {"canStop", false},
              {"canEdit", false},
              {"canMarkAsComplete", false},
              {"canCreatePullRequest", false},
              {"canViewPullRequest", false},
              {"canRetry", false},
              {"canForceRetry", false},
              {"canResume", false},
              {"canRespond", true}}}};
  // The update is shallow: a key in extra replaces the whole value here, so passing "affordances"
  // would drop the flags above rather than merge with them.
  t.update(extra);
  return t;
}

// The plan counterpart of task(). The null name and the zoneless createdAt are there for
// PlansAndPages, which expects an empty name and a stamp ending in Z.
json plan(json extra = json::object()) {
  json p = {{"id", "pl1"},
            {"userId", "u1"},
            {"projectId", "p1"},
            {"planningPrompt", "Add login"},
            {"name", nullptr},
            {"status", "in_progress"},
            {"createdAt", "2025-03-01T09:30:00"},
            {"updatedAt", "2025-03-01T09:30:00Z"},
            {"affordances", testkit::PlanAffordances()}};
  p.update(extra);
  return p;
}

class PlanningFacade : public ::testing::Test {
 protected:
  void SetUp() override {
    auto handle = [this](const httplib::Request& q, httplib::Response& s) {
      // The handler runs on a server thread while the test thread may call Serve or TakeSent. The
      // lock is held to the end because the iterator found below points into replies_.
      std::lock_guard<std::mutex> l(mu_);
      // Drops the three characters of the "/mi" mount, so "/mi/v1/tasks/t1" is recorded and looked
      // up as "/v1/tasks/t1".
      std::string target = q.target.substr(3);
      sent_.push_back({q.method, target, q.body, q.get_header_value("Authorization")});
      auto it = replies_.find(q.method + " " + target);
      // A key with a query is tried first, then the bare path. "GET /v1/mirels" thus answers
      // "/v1/mirels?page=1&perPage=50", while a test can still give one particular query its own
      // reply.
      if (it == replies_.end()) it = replies_.find(q.method + " " + q.path.substr(3));
      if (it == replies_.end()) {
        // A request no test has planned for gets a 404 rather than hanging. MessagesAndStopErrors
        // uses this to make a read fail.
        s.status = 404;
        s.set_content(R"({"detail":"Not Found"})", "application/json");
        return;
      }
      s.status = it->second.status;
      // With no body set, the 204 and the empty 201 go out truly empty, which the empty reply
      // checks need.
      if (!it->second.body.empty()) s.set_content(it->second.body, it->second.type);
    };
    srv_.server.Get(R"(/mi/.*)", handle);
    srv_.server.Post(R"(/mi/.*)", handle);
    srv_.server.Delete(R"(/mi/.*)", handle);
    srv_.Start();
    ClientConfig cfg;
    cfg.BaseURL = srv_.URL("/mi");
    // A bound far from any reply's time: the long list's page takes seconds
    // on a loaded machine.
    cfg.Timeout = 120s;
    cfg.APIKey = "k-123";
    client_ = NewMirelClient(cfg);
  }

  // The key is the method, a space and the target without "/mi". Serving the same key again
  // replaces the earlier reply, which lets a loop change the answer on each turn.
  void Serve(const std::string& methodTarget, Canned c) {
    std::lock_guard<std::mutex> l(mu_);
    replies_[methodTarget] = std::move(c);
  }
  std::vector<Sent> TakeSent() {
    std::lock_guard<std::mutex> l(mu_);
    // Hands over the record and leaves an empty one, so the next call returns only the requests
    // made since this one.
    return std::exchange(sent_, {});
  }

  core::Context ctx_ = core::Context::Background();
  httpx::testing::LoopbackServer srv_;
  std::shared_ptr<MirelClient> client_;
  std::mutex mu_;
  std::vector<Sent> sent_;
  std::map<std::string, Canned> replies_;
};

TEST(PlanningStamps, ZonelessStampsGetZ) {
  // A fraction is kept as it is, a stamp with Z or an offset is left alone, and so is a bare date.
  // The last case shows that object keys are repaired as well as values, including those inside
  // arrays.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"a":"2025-03-01T09:30:00"})", R"({"a":"2025-03-01T09:30:00Z"})"},
      {R"({"a":"2025-03-01T09:30:00.123456"})", R"({"a":"2025-03-01T09:30:00.123456Z"})"},
      {R"({"a":"2025-03-01T09:30:00Z"})", R"({"a":"2025-03-01T09:30:00Z"})"},
      {R"({"a":"2025-03-01T09:30:00+02:00"})", R"({"a":"2025-03-01T09:30:00+02:00"})"},
      {R"({"a":"2025-03-01"})", R"({"a":"2025-03-01"})"},
      {R"({"2025-03-01T09:30:00":["2025-03-01T09:30:01","x"]})",
       R"({"2025-03-01T09:30:00Z":["2025-03-01T09:30:01Z","x"]})"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(RepairZonelessStamps(in), want) << in;
}

TEST(PlanningAnswer, BodyKeysAndEscapes) {
  // The bodies are compared as text, so key order counts. An empty model is treated like none:
  // both leave modelType out. The third answer holds a real quote and a real newline, which must
  // come out escaped.
  const struct {
    std::string answer;
    bool skip;
    std::optional<std::string> model;
    std::string want;
  } cases[] = {
      {"2", false, std::nullopt, R"({"response":"2","skipInteraction":false})"},
      {"", true, "", R"({"response":"","skipInteraction":true})"},
      {"say \"hi\"\n", false, "m-1", R"({"response":"say \"hi\"\n","skipInteraction":false,"modelType":"m-1"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(PlanningAnswerBody(c.answer, c.skip, c.model), c.want);
}

TEST_F(PlanningFacade, TaskRecordFromReply) {
  // Builds three levels, t1 over t2 over t3, to show that children are converted at each depth and
  // not only under the root.
  json grand = task("t3");
  json child = task("t2", {{"children", {grand}}, {"errorCode", "E1"}, {"parentId", "t1"}});
  Serve("GET /v1/tasks/t1", {200, task("t1", {{"children", {child, task("t4")}},
                                              {"errorMessage", nullptr},
                                              {"size", 3},
                                              {"pullRequestStatus", "open"},
                                              {"prompt", "do it"}})
                                      .dump()});
  auto t = client_->GetTask(ctx_, "t1");
  ASSERT_TRUE(t) << t.error().Text();
  // The record is written out and parsed again, so the checks see the JSON a reader of the output
  // would get.
  json doc = json::parse(ToJSON(*t).dump());
  EXPECT_EQ(doc["createdAt"], "2025-03-01T09:30:00Z");  // fraction dropped, not rounded
  EXPECT_EQ(doc["updatedAt"], "2025-03-01T09:30:00Z");  // converted to UTC
  EXPECT_EQ(doc["prompt"], "do it");
  // Absent fields are not all treated alike. A missing description is left out, a missing
  // errorCode is written as null, and the null position becomes 0.
  EXPECT_FALSE(doc.contains("description"));
  EXPECT_TRUE(doc["errorCode"].is_null());
  EXPECT_TRUE(doc["errorMessage"].is_null());
  EXPECT_EQ(doc["size"], 3);
  EXPECT_EQ(doc["position"], 0);
  EXPECT_EQ(doc["pullRequestStatus"], "open");
  EXPECT_EQ(doc["affordances"]["canRespond"], true);
  ASSERT_EQ(doc["children"].size(), 2u);
  EXPECT_EQ(doc["children"][0]["id"], "t2");
  EXPECT_EQ(doc["children"][0]["errorCode"], "E1");
  EXPECT_EQ(doc["children"][0]["children"][0]["id"], "t3");
  // The reply for t3 has no children key, and that shows as null, not as an empty list.
  EXPECT_TRUE(doc["children"][0]["children"][0]["children"].is_null());
  EXPECT_EQ(doc["children"][1]["id"], "t4");
  EXPECT_EQ(TakeSent().at(0).auth, "Bearer k-123");
}

TEST_F(PlanningFacade, PlansAndPages) {
  Serve("GET /v1/mirels/pl1", {200, plan().dump()});
  Serve("GET /v1/mirels", {200, json{{"docs", json::array()},
                                     {"page", 1},
                                     {"totalPages", 0},
                                     {"totalDocs", 0},
                                     {"hasNextPage", false},
                                     {"hasPrevPage", false}}
                                    .dump()});
  auto p = client_->GetPlan(ctx_, "pl1");
  ASSERT_TRUE(p) << p.error().Text();
  json doc = json::parse(ToJSON(*p).dump());
  // The null name and the missing lastAgentRunId both become empty strings that are still written,
  // whereas missing tasks leave no key at all.
  EXPECT_EQ(doc["name"], "");
  EXPECT_EQ(doc["lastAgentRunId"], "");
  EXPECT_FALSE(doc.contains("tasks"));
  EXPECT_EQ(doc["createdAt"], "2025-03-01T09:30:00Z");

  // Zero page and page size must turn into page 1 and 50 per page, and the empty first field must
  // add nothing to the query, as the target checked below shows.
  auto page = client_->ListPlans(ctx_, {"", 0, 0});
  ASSERT_TRUE(page) << page.error().Text();
  json pdoc = json::parse(ToJSON(*page).dump());
  EXPECT_EQ(pdoc["docs"], json::array());
  // The size check catches any key written beyond the six of the page.
  EXPECT_EQ(pdoc.size(), 6u);
  auto sent = TakeSent();
  EXPECT_EQ(sent.at(1).target, "/v1/mirels?page=1&perPage=50");
}

TEST_F(PlanningFacade, RequestBodies) {
  Serve("POST /v1/mirels", {201, plan({{"id", "pl9"}}).dump()});
  // Only this read-back has a run id and a task; the reply to the create has neither. Finding both
  // in the created plan proves that CreatePlan fetched the plan again by its new id.
  Serve("GET /v1/mirels/pl9", {200, plan({{"id", "pl9"}, {"lastAgentRunId", "run1"}, {"tasks", {task("t1")}}}).dump()});
  Serve("POST /v1/tasks", {201, task("t5").dump()});
  Serve("POST /v1/tasks/t5/run", {200, R"({"id":"run","agentType":"coder","status":"queued"})"});
  Serve("GET /v1/tasks/t5", {200, task("t5", {{"agentStatus", "running"}}).dump()});

  CreatePlanRequest pr;
  pr.ProjectID = "p1";
  pr.PlanningPrompt = "Add login";
  pr.TriggerPlanning = true;
  // This and the provider id are set although the body expected below has neither key. The
  // comparison would fail if one of them began to be sent.
  pr.SkipInteraction = true;
  pr.ModelProviderID = "prov";
  auto created = client_->CreatePlan(ctx_, pr);
  ASSERT_TRUE(created) << created.error().Text();
  EXPECT_EQ(created->LastAgentRunID, "run1");
  EXPECT_EQ(created->Tasks.size(), 1u);

  CreateTaskRequest tr;
  tr.ProjectID = "p1";
  tr.Prompt = "fix";
  auto t = client_->CreateTask(ctx_, tr);
  ASSERT_TRUE(t) << t.error().Text();

  // Each turn posts the run and then reads the task, so the status "running" comes from the read
  // and not from the "queued" in the run's reply.
  for (std::optional<std::string> model : {std::optional<std::string>(), std::optional<std::string>("m-2")}) {
    auto started = client_->StartTask(ctx_, "t5", model);
    ASSERT_TRUE(started) << started.error().Text();
    EXPECT_EQ(started->AgentStatus, "running");
  }

  auto sent = TakeSent();
  // Two requests for the plan, one for the task and two for each of the two starts make seven. The
  // run bodies are therefore at 3 and 5, with the reads at 4 and 6.
  ASSERT_EQ(sent.size(), 7u);
  EXPECT_EQ(json::parse(sent[0].body),
            json::parse(R"({"planningPrompt":"Add login","projectId":"p1","name":"","triggerPlanning":true})"));
  EXPECT_EQ(sent[1].target, "/v1/mirels/pl9");
  EXPECT_EQ(json::parse(sent[2].body), json::parse(R"({"taskType":"agent","prompt":"fix","projectId":"p1","size":0,
                                                       "autoStart":false,"forceStart":false})"));
  EXPECT_EQ(json::parse(sent[3].body), json::parse(R"({"forceStart":true})"));
  EXPECT_EQ(json::parse(sent[5].body), json::parse(R"({"forceStart":true,"modelType":"m-2"})"));
}

TEST_F(PlanningFacade, EmptyRepliesAndBadIDs) {
  // An empty body and a literal null are two forms of the same case, and both must give the same
  // error text.
  Serve("POST /v1/mirels", {201, ""});
  Serve("GET /v1/tasks/t0", {200, "null"});
  CreatePlanRequest pr;
  pr.ProjectID = "p1";
  auto created = client_->CreatePlan(ctx_, pr);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().Text(), "empty reply from the service");
  auto t = client_->GetTask(ctx_, "t0");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Text(), "empty reply from the service");
  // Only the create went out; no read-back with an empty id followed.
  EXPECT_EQ(TakeSent().size(), 2u);

  // An empty id would shorten the path, and "." or ".." are dot segments that can change which
  // resource it names. The ids must be refused before a request is made, which the empty record
  // after the loop confirms.
  for (const std::string id : {"", ".", ".."}) {
    EXPECT_FALSE(client_->GetPlan(ctx_, id)) << id;
    EXPECT_FALSE(client_->DeleteTask(ctx_, id)) << id;
    EXPECT_FALSE(client_->RespondToPlanning(ctx_, id, "a", false, std::nullopt)) << id;
  }
  EXPECT_TRUE(TakeSent().empty());
  EXPECT_FALSE(client_->RunQuery(ctx_, "q"));
  EXPECT_FALSE(client_->GetQueryStatus(ctx_, "q"));
}

TEST_F(PlanningFacade, AnswerStatusesAndRepairedErrorBody) {
  // An empty err marks a reply that must succeed. The 409 and the 500 have the same body, but the
  // 500 adds a charset to its content type, and its stamp is expected back without the Z.
  const struct {
    int status;
    Canned reply;
    std::string err;
  } cases[] = {
      {204, {204, ""}, ""},
      {200, {200, "{}"}, ""},
      {409, {409, R"({"at":"2025-03-01T09:30:00"})"}, R"({"at":"2025-03-01T09:30:00Z"})"},
      {500,
       {500, R"({"at":"2025-03-01T09:30:00"})", "application/json; charset=utf-8"},
       R"({"at":"2025-03-01T09:30:00"})"},
  };
  for (const auto& c : cases) {
    Serve("POST /v1/mirels/pl1/planning/response", c.reply);
    auto st = client_->RespondToPlanning(ctx_, "pl1", "", true, "m");
    if (c.err.empty()) {
      // The streamed text is evaluated only when the check fails, so error() is not reached on a
      // success.
      EXPECT_TRUE(st) << c.status << ": " << st.error().Text();
    } else {
      // The status is kept for the exit status; the body, repaired, is
      // said in the text, once.
      ASSERT_FALSE(st) << c.status;
      const std::string want = "planning response failed with status " + std::to_string(c.status) + ": " + c.err;
      EXPECT_EQ(st.error().Text(), want);
      EXPECT_EQ(ShownError(st.error()), want);
      EXPECT_EQ(APIStatusCode(st.error()), c.status);
    }
    auto sent = TakeSent();
    // Exactly one request per turn also means that a failed answer, even a 500, is not sent again.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"response":"","skipInteraction":true,"modelType":"m"})");
    EXPECT_EQ(sent[0].auth, "Bearer k-123");
  }
}

TEST_F(PlanningFacade, MessagesAndStopErrors) {
  Serve("GET /v1/tasks/t1/messages",
        {200, R"({"docs":[{"eventId":"e1","type":"assistant.delta","agentRunId":"r","payload":{"text":"hi","n":1}}],
                  "hasMore":true})"});
  Serve("POST /v1/tasks/t1/cancel", {409, R"({"detail":"not running"})"});
  auto m = client_->GetTaskMessages(ctx_, "t1");
  ASSERT_TRUE(m) << m.error().Text();
  // The service's "docs" becomes "messages" and agentRunId is dropped. Both sides are parsed, so
  // the order of the payload's keys does not matter.
  EXPECT_EQ(json::parse(ToJSON(*m).dump()),
            json::parse(R"({"messages":[{"eventId":"e1","type":"assistant.delta","payload":{"n":1,"text":"hi"}}],
                            "hasMore":true})"));
  auto st = client_->StopTask(ctx_, "t1");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text().starts_with("failed to stop task: "));
  // Guards against the prefix being added twice, once by an inner call and once by the outer one.
  EXPECT_EQ(st.error().Text().find("failed to stop task: failed"), std::string::npos);
  auto none = client_->GetTaskMessages(ctx_, "t2");
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Text().starts_with("failed to get task messages: "));
}

TEST(AgentStreamEvents, Decoding) {
  // An empty payload means that the payload is not checked, unlike "null", which is compared.
  // Cases with ok false stop after that flag and leave the other fields empty.
  struct Case {
    std::string data;
    bool ok;
    std::string type, payload, label, question;
    std::vector<std::string> options;  // "n. label|description"
  };
  // Options are numbered by their place in choices, and unusable entries still use up a number: of
  // five choices the third and fourth are skipped, leaving 1, 2 and 5. A null label falls back to
  // the name. A payload that is not an object counts as null.
  const Case cases[] = {
      {R"({"type":"assistant.delta","payload":{"delta":"Hel"}})",
       true,
       "assistant.delta",
       R"({"delta":"Hel"})",
       "[]",
       "",
       {}},
      {R"({"type":"tool.start","payload":{"name":"read_file","input":{"pattern":"*.go","path":"src/a.txt"}}})",
       true,
       "tool.start",
       "",
       "[read_file: src/a.txt]",
       "",
       {}},
      {R"({"type":"tool.start","payload":{"name":"read_file","input":{"other":1}}})",
       true,
       "tool.start",
       "",
       "[read_file]",
       "",
       {}},
      {R"({"type":"tool.start","payload":{"name":"AskUser","input":{"question":"Which?","choices":["A",{"name":"B",
          "description":"bee"},{"x":1},7,{"label":null,"name":"C"}]}}})",
       true,
       "tool.start",
       "",
       "[AskUser]",
       "Which?",
       {"1. A|", "2. B|bee", "5. C|"}},
      {R"({"type":"session.end"})", true, "session.end", "null", "[]", "", {}},
      {R"({"type":"x","payload":[1]})", true, "x", "null", "[]", "", {}},
      {R"({"type":7})", false},
      {R"([1,2])", false},
      {R"(not json)", false},
      {std::string(600, '[') + std::string(600, ']'), false},
  };
  for (const auto& c : cases) {
    auto e = DecodeAgentStreamEvent(c.data);
    // A fatal check, because the lines below read the event. The input is cut to 80 characters
    // since the nested case is 1200 long.
    ASSERT_EQ(e.has_value(), c.ok) << c.data.substr(0, 80);
    if (!e) continue;
    EXPECT_EQ(e->Type, c.type);
    if (!c.payload.empty()) {
      EXPECT_EQ(e->PayloadJSON, c.payload);
    }
    EXPECT_EQ(ToolLabel(*e), c.label);
    EXPECT_EQ(e->Question.value_or(""), c.question);
    std::vector<std::string> got;
    for (const auto& o : e->Options)
      got.push_back(std::to_string(o.Number) + ". " + o.Label + "|" + o.Description.value_or(""));
    EXPECT_EQ(got, c.options) << c.data;
  }
}

// A long task list is walked in room where its tasks built whole do not
// fit: each task is built as it is visited.
TEST_F(PlanningFacade, ALongTaskListIsWalkedInLessRoomThanItsRecordsTake) {
#ifdef CORVANE_NO_AS_LIMIT
  GTEST_SKIP() << "needs an address-space limit, which this build cannot set";
#else
  constexpr int kTasks = 60000;
  const std::string one = task("t1").dump();
  std::string big;
  // Room for each task and its comma, plus 200 bytes for the text around the list, so that the
  // string does not regrow while it is filled.
  big.reserve(kTasks * (one.size() + 1) + 200);
  big += R"({"docs":[)";
  for (int i = 0; i < kTasks; ++i) big += (i ? "," : "") + one;
  big += R"(],"totalDocs":60000,"page":1,"totalPages":1,"hasPrevPage":false,"hasNextPage":false})";
  Serve("GET /v1/tasks", {200, big});
  // The warm-up reads a one-task page of the same kind.
  Serve("GET /v1/tasks?page=1&perPage=1",
        {200,
         R"({"docs":[)" + one + R"(],"totalDocs":1,"page":1,"totalPages":1,"hasPrevPage":false,"hasNextPage":false})"});
  // The limit is twice the body plus 16 MiB. The warm-up call asks for page 1 with one task, whose
  // query has its own reply; the measured call finds the long list through the bare path.
  std::string got = httpx::testing::UnderLimit(2 * big.size() + (size_t{16} << 20), [&](bool warm_up) {
    ListTasksParams p;
    if (warm_up) p.Page = p.PerPage = 1;
    auto page = client_->StreamTasks(ctx_, p);
    if (!page) return page.error().Text();
    size_t named = 0;
    // Counting by name shows that each task was really built and visited. A walk that stopped
    // early would give a number below 60000 and fail the comparison.
    auto st = page->Docs.Each([&](const Task& t) {
      named += t.Name == "Task t1" ? 1 : 0;
      return core::Ok();
    });
    return st ? "ok " + std::to_string(named) : st.error().Text();
  });
  EXPECT_EQ(got, "ok " + std::to_string(kTasks));
#endif
}

}  // namespace planning_test
}  // namespace corvane
