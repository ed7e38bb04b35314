// The chat group against a fake deployment: chats as agent runs, their
// list, follow-ups, message log and cancellation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace chat_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
// Must stay above kRunPath: strings at namespace scope in one source file are initialised top to
// bottom, and kRunPath is built from this value.
const std::string kR = "/movrindel-ravelin/api/v1";
const std::string kRunPath = kR + "/agents/runs/c1";

// Builds the run record that the fake service returns. Keys in extra replace whole top-level
// values and are not merged into nested ones, so passing an inputData with only initial_message
// also drops model_type. Nested objects must therefore be given complete.
json agentRun(json extra = json::object()) {
  // The two times are written differently on purpose, one without a zone and one with an offset,
  // yet name the same second in UTC. The create test relies on both forms.
  json r = {{"id", "c1"},
            {"projectId", kProject},
            {"agentType", "chat"},
            {"status", "running"},
            {"inputData", {{"initial_message", "How is the cache invalidated?"}, {"model_type", "m"}}},
            {"createdAt", "2025-03-01T09:30:00.123456"},
            {"updatedAt", "2025-03-01T11:30:00+02:00"},
            {"chatId", "c1"}};
  r.update(extra);
  return r;
}

class ChatCmd : public testfixture::DeploymentTest {
 protected:
  json body(const std::string& method, const std::string& path) {
    auto reqs = fake_.RequestsTo(method, path);
    return reqs.empty() ? json(nullptr) : json::parse(reqs.back().body);
  }
};

TEST_F(ChatCmd, CreateSendsAChatRunAndReadsItBack) {
  fake_.On("POST", kR + "/agents/runs",
           Reply::Json(201, {{"id", "c1"},
                             {"agentType", "chat"},
                             {"status", "pending"},
                             {"createdAt", "2025-03-01T09:30:00Z"},
                             {"chatId", "c1"}}));
  // The POST reply carries no updatedAt and no inputData, so the later checks on those fields can
  // pass only if the command fetched the run after creating it.
  fake_.On("GET", kRunPath, Reply::Json(200, agentRun()));
  // The second argument of Run selects JSON output, which is why r.out can be parsed below.
  auto r = Run({"chat", "create", "-p", kProject, "-m", "How is the cache invalidated?", "--auto-start=false"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto req = fake_.RequestsTo("POST", kR + "/agents/runs");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].Query("autoStart"), "false");
  // The whole body is compared, so an added, missing or renamed field fails the test. Key order
  // does not matter, because the comparison is between parsed objects.
  EXPECT_EQ(json::parse(req[0].body), json({{"projectId", kProject},
                                            {"inputData",
                                             {{"chat_config", {{"mode", "project"}, {"project_id", kProject}}},
                                              {"compact", false},
                                              {"task_type", "chat"},
                                              {"user_prompt", "How is the cache invalidated?"},
                                              {"version", 1}}}}))
      << req[0].body;
  auto doc = json::parse(r.out);
  EXPECT_EQ(doc["id"], "c1");
  // Zone-less times read as UTC; an offset time is converted before "Z".
  EXPECT_EQ(doc["createdAt"], "2025-03-01T09:30:00Z");
  // 11:30 at +02:00 is 09:30 UTC, and the fraction of createdAt above is dropped as well, so both
  // fields print the same text.
  EXPECT_EQ(doc["updatedAt"], "2025-03-01T09:30:00Z");
  EXPECT_EQ(doc["inputData"]["initial_message"], "How is the cache invalidated?");
}

TEST_F(ChatCmd, AnEmptyCreateReplyIsAnError) {
  // The status says the run was created but the body is empty, so there is no id to read back.
  fake_.On("POST", kR + "/agents/runs", Reply::Text(201, "", "application/json"));
  auto r = Run({"chat", "create", "-p", kProject, "-m", "hi"});
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_NE(r.err.find("empty reply from the service"), std::string::npos) << r.err;
  // The path ends in a slash because that is what a lookup with an empty id would ask for.
  EXPECT_TRUE(fake_.RequestsTo("GET", kR + "/agents/runs/").empty());
}

TEST_F(ChatCmd, ListPagesAndCutsMessages) {
  // The two lengths sit on either side of the cut: 80 characters are shown whole, 81 become the
  // first 80 plus three dots.
  const std::string eighty(80, 'a'), eightyOne(81, 'b');
  // The handler holds eighty and eightyOne by reference, so each Run that lists chats has to
  // happen while this test body is still active. A request without a page parameter is answered as
  // page 1.
  fake_.On("GET", kR + "/chats", [&](const testkit::RecordedRequest& q) {
    const std::string p = q.Query("page").value_or("1");
    if (p == "1") {
      return Reply::Json(200, testkit::Page({{{"id", "c1"},
                                              {"agentType", "chat"},
                                              {"status", "running"},
                                              {"createdAt", "2025-03-01T09:30:00Z"},
                                              {"updatedAt", "2025-03-01T09:30:00Z"},
                                              {"run", agentRun({{"inputData", {{"initial_message", eighty}}}})}},
                                             {{"id", ""},
                                              {"agentType", "chat"},
                                              {"status", "failed"},
                                              {"createdAt", "2025-03-01T09:30:00Z"},
                                              {"updatedAt", "2025-03-01T09:30:00Z"}}},
                                            {.totalPages = 2, .totalDocs = 3}));
    }
    return Reply::Json(
        200, testkit::Page({{{"id", "c2"},
                             {"agentType", "chat"},
                             {"status", "success"},
                             {"createdAt", "2025-03-01T09:30:00Z"},
                             {"updatedAt", "2025-03-01T09:30:00Z"},
                             {"run", agentRun({{"id", "c2"}, {"inputData", {{"initial_message", eightyOne}}}})}}},
                           {.page = 2, .totalPages = 2, .totalDocs = 3}));
  });
  auto one = Run({"chat", "list", "-p", kProject, "--status", "running"});
  ASSERT_EQ(one.exit_code, 0) << testkit::Describe(one);
  auto req = fake_.RequestsTo("GET", kR + "/chats");
  ASSERT_FALSE(req.empty());
  EXPECT_EQ(req[0].Query("projectId"), kProject);
  EXPECT_EQ(req[0].Query("status"), "running");
  // The count is totalDocs from the service, 3, not the two entries on this page.
  EXPECT_NE(one.out.find("Found 3 chat(s)"), std::string::npos) << one.out;
  // The newline in the searched text proves that nothing, dots included, follows the 80th
  // character.
  EXPECT_NE(one.out.find("Message: " + eighty + "\n"), std::string::npos) << one.out;
  // The hint has to repeat the project and the status filter, or the suggested command would page
  // through a different list.
  EXPECT_NE(
      one.out.find("Next page: corvane chat list --project " + std::string(kProject) + " --page 2 --status running"),
      std::string::npos)
      << one.out;

  auto all = Run({"chat", "list", "-p", kProject, "--all"}, true);
  ASSERT_EQ(all.exit_code, 0) << testkit::Describe(all);
  auto doc = json::parse(all.out);
  // Page 1 gives two entries and page 2 gives one; dropping the entry with the empty id leaves c1
  // and c2, although totalDocs says 3.
  EXPECT_EQ(doc["docs"].size(), 2u) << "entries without an id are skipped";
  // The joined result is presented as one page with nothing after it, whatever page was fetched
  // last.
  EXPECT_EQ(doc["page"], 1);
  EXPECT_EQ(doc["hasNextPage"], false);
  auto text = Run({"chat", "list", "-p", kProject, "--all"});
  EXPECT_NE(text.out.find("Message: " + std::string(80, 'b') + "...\n"), std::string::npos) << text.out;
}

TEST_F(ChatCmd, SendAndMessages) {
  fake_.On("POST", kRunPath + "/respond", Reply::Json(200, agentRun()));
  auto sent = Run({"chat", "send", "c1", "-m", "And where is it configured?"});
  ASSERT_EQ(sent.exit_code, 0) << testkit::Describe(sent);
  auto req = fake_.RequestsTo("POST", kRunPath + "/respond");
  ASSERT_EQ(req.size(), 1u);
  // No flag was passed here, so this pins the default; the create test covers the explicit false.
  EXPECT_EQ(req[0].Query("autoStart"), "true");
  EXPECT_EQ(json::parse(req[0].body),
            json({{"inputData", {{"interruptType", "userPrompt"}, {"message", "And where is it configured?"}}}}));

  std::string longText;
  // Ten lines of 7 characters and twenty of 8 make 230, enough to pass the 200 character limit
  // checked below.
  for (int i = 0; i < 30; ++i) longText += "line " + std::to_string(i) + "\n";
  fake_.On("GET", kRunPath + "/messages",
           Reply::Json(200, {{"docs",
                              {{{"eventId", "e1"},
                                {"type", "message.delta"},
                                {"agentRunId", "c1"},
                                {"payload", {{"delta", longText}}},
                                {"timestamp", "2025-03-01T09:30:00"}},
                               {{"eventId", "e2"},
                                {"type", "tool.end"},
                                {"agentRunId", "c1"},
                                {"payload", {{"name", "grep"}, {"status", "ok"}}},
                                {"timestamp", "bad"}}}}}));
  auto m = Run({"chat", "messages", "c1"});
  ASSERT_EQ(m.exit_code, 0) << testkit::Describe(m);
  auto q = fake_.RequestsTo("GET", kRunPath + "/messages");
  ASSERT_EQ(q.size(), 1u);
  // Compared as raw text, so the order of the parameters counts too.
  EXPECT_EQ(q[0].raw_query, "page=1&perPage=999");
  std::string flat = longText;
  // Each newline becomes one space, so the length stays 230 and the first 200 characters can be
  // taken from the flattened text directly.
  for (auto& c : flat) c = c == '\n' ? ' ' : c;
  EXPECT_NE(m.out.find("message.delta  " + flat.substr(0, 200) + "\u2026\n"), std::string::npos) << m.out;
  // A payload without a delta is printed as compact JSON with sorted keys. This event also has an
  // unreadable timestamp, which must not make the command fail.
  EXPECT_NE(m.out.find("tool.end  {\"name\":\"grep\",\"status\":\"ok\"}\n"), std::string::npos) << m.out;

  auto j = Run({"chat", "messages", "c1"}, true);
  // Two elements means the events themselves are printed; the service's wrapper object with its
  // single docs key would have size 1.
  EXPECT_EQ(json::parse(j.out).size(), 2u);

  // An entry of a shape this program does not know is shown raw, as such;
  // the rest of the page still reads.
  fake_.On("GET", kRunPath + "/messages",
           Reply::Json(200, {{"docs",
                              {{{"eventId", "e1"}, {"type", "message.delta"}, {"payload", {{"delta", "hi"}}}},
                               {{"eventId", 7}, {"type", "future.kind"}, {"payload", "text"}}}}}));
  // The numeric eventId and the string payload make the second entry unknown. The first lacks
  // agentRunId and timestamp but still has to print normally.
  auto unknown = Run({"chat", "messages", "c1"});
  ASSERT_EQ(unknown.exit_code, 0) << testkit::Describe(unknown);
  EXPECT_NE(unknown.out.find("message.delta  hi\n"), std::string::npos) << unknown.out;
  EXPECT_NE(unknown.out.find("future.kind  (unknown event) {\"eventId\":7"), std::string::npos) << unknown.out;
  // A 201 with a well-formed body is still an error for this read, and it gives the general exit
  // code 1.
  fake_.On("GET", kRunPath + "/messages", Reply::Json(201, {{"docs", json::array()}}));
  auto odd = Run({"chat", "messages", "c1"});
  EXPECT_EQ(odd.exit_code, 1);
  EXPECT_NE(odd.err.find(R"(failed to get messages: status 201, body: {"docs":[]})"), std::string::npos) << odd.err;
  // The service's status decides the exit status; the line quotes the body.
  for (auto [status, exit] : {std::pair{401, 3}, std::pair{404, 4}, std::pair{503, 5}}) {
    // Registering the same method and path again has to replace the earlier reply, as this loop
    // and the steps around it depend on it.
    fake_.On("GET", kRunPath + "/messages", Reply::Json(status, {{"detail", "run unavailable"}}));
    auto failed = Run({"chat", "messages", "c1"});
    EXPECT_EQ(failed.exit_code, exit) << testkit::Describe(failed);
    EXPECT_NE(failed.err.find("failed to get messages: status " + std::to_string(status) +
                              R"(, body: {"detail":"run unavailable"})" + "\n"),
              std::string::npos)
        << failed.err;
  }
  // A long body is cut in the line, as every detail is.
  fake_.On("GET", kRunPath + "/messages", Reply::Text(500, std::string(20000, 'x')));
  auto cut = Run({"chat", "messages", "c1"});
  EXPECT_EQ(cut.exit_code, 5) << testkit::Describe(cut);
  EXPECT_NE(cut.err.find("failed to get messages: status 500, body: xxx"), std::string::npos) << cut.err;
  EXPECT_NE(cut.err.find("(cut, "), std::string::npos) << cut.err;
  // The bound covers the whole error output, so of the 20000 characters sent only a small part may
  // be quoted.
  EXPECT_LT(cut.err.size(), 1200u) << cut.err;
}

TEST_F(ChatCmd, CancelAsksAndAcceptsYes) {
  fake_.On("GET", kRunPath, Reply::Json(200, agentRun()));
  fake_.On("POST", kRunPath + "/cancel", Reply::Json(200, json::object()));
  // Answers are matched after trimming spaces and ignoring case. The last case is input that ends
  // without an answer, which counts as a refusal.
  struct Case {
    const char* answer;
    bool cancels;
  } cases[] = {{"Y\n", true}, {"  yes \n", true}, {"no\n", false}, {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Without this, the cancel request of an earlier case would still be counted in the next one.
    fake_.ClearRequests();
    auto r = Run({"chat", "cancel", "c1"}, false, std::string(c.answer));
    // Declining is a normal outcome, so the exit code is 0 for each answer.
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(fake_.RequestsTo("POST", kRunPath + "/cancel").size(), c.cancels ? 1u : 0u);
    EXPECT_NE(r.out.find(c.cancels ? "Chat cancelled successfully!" : "Cancelled."), std::string::npos) << r.out;
  }
  // With JSON output and no --force the command does not go ahead on its own; the error names the
  // flag to add.
  EXPECT_NE(Run({"chat", "cancel", "c1"}, true).err.find("--force"), std::string::npos);

  // A run that has already failed is not cancelled even with --force. The command still succeeds
  // and reports cancelled as false together with the status it found.
  fake_.On("GET", kRunPath, Reply::Json(200, agentRun({{"status", "failed"}})));
  auto done = Run({"chat", "cancel", "c1", "--force"}, true);
  ASSERT_EQ(done.exit_code, 0) << testkit::Describe(done);
  EXPECT_EQ(json::parse(done.out), json({{"cancelled", false}, {"chat_id", "c1"}, {"status", "failed"}}));
}

}  // namespace chat_test
