// The agents' live event streams and the run-message page against loopback
// services: what reaches the handlers, what is refused, and that a refused
// reply keeps its HTTP status.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

#include "internal/corvane/agents.h"
#include "internal/corvane/errors.h"
#include "internal/corvane/event_stream.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/shown_error_test.h"
#include "internal/httpx/loopback_server_test.h"

namespace corvane {
namespace agent_streams_test {

using namespace std::chrono_literals;
using nlohmann::json;

// One reply the loopback service gives to every GET until another takes its place. With an empty
// body the type is not used, since no content is set at all.
struct Canned {
  int status = 200;
  std::string body;
  std::string type = "text/event-stream";
};

// Fixture with one loopback service and two clients on it, told apart by the prefixes "/rv" and
// "/mi", so a recorded path shows which client asked. The service answers on its own threads, so
// reply_ and paths_ are touched only under mu_.
class AgentStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    auto serve = [this](const httplib::Request& q, httplib::Response& r) {
      std::lock_guard<std::mutex> l(mu_);
      // Path, Authorization and Accept are joined by spaces into one text, so a test can check the
      // headers by the end of the entry.
      paths_.push_back(q.path + " " + q.get_header_value("Authorization") + " " + q.get_header_value("Accept"));
      r.status = reply_.status;
      if (!reply_.body.empty()) r.set_content(reply_.body, reply_.type);
    };
    // The pattern matches any path, so a wrong address still gets the canned reply; it shows in
    // the recorded path or the "url" line, not as a 404.
    srv_.server.Get(R"(/.*)", serve);
    srv_.Start();
    ClientConfig cfg;
    cfg.BaseURL = srv_.URL("/rv");
    cfg.Timeout = 10s;
    cfg.APIKey = "k-1";
    ravelin_ = NewRavelinClient(cfg);
    cfg.BaseURL = srv_.URL("/mi");
    mirel_ = NewMirelClient(cfg);
  }

  void Reply(Canned c) {
    std::lock_guard<std::mutex> l(mu_);
    reply_ = std::move(c);
  }
  // Empties the list as it hands it over, so the next call sees only the requests made since.
  std::vector<std::string> TakePaths() {
    std::lock_guard<std::mutex> l(mu_);
    return std::exchange(paths_, {});
  }

  // Reads the chat stream; every event and warning as one line.
  core::Status Read(std::vector<std::string>& seen, bool planning = false) {
    AgentStreamHandlers h;
    h.OnEvent = [&](const AgentStreamEvent& e) {
      seen.push_back(e.Unknown ? "unknown " + e.Raw : e.Type + " " + e.PayloadJSON);
      // False on "stop" closes the stream from the handler's side, which is how the tests see that
      // nothing after it is read.
      return e.Type != "stop";
    };
    h.OnBadEvent = [&](const std::string& why) { seen.push_back("bad: " + why); };
    // The service's own address is cut off, because its port is not known beforehand; what stays
    // begins at the client's prefix.
    h.OnConnect = [&](const std::string& url) { seen.push_back("url " + url.substr(srv_.URL().size())); };
    return planning ? mirel_->StreamPlanningEvents(ctx_, "pl1", h) : ravelin_->StreamAgentEvents(ctx_, "c1", h);
  }

  httpx::testing::LoopbackServer srv_;
  std::mutex mu_;
  Canned reply_;
  std::vector<std::string> paths_;
  std::shared_ptr<RavelinClient> ravelin_;
  std::shared_ptr<MirelClient> mirel_;
  core::Context ctx_ = core::Context::Background();
};

// An array nested n deep, as text: deep(2) is "[[]]". Well-formed JSON, so only its depth can make
// a reader refuse it.
std::string deep(int n) { return std::string(n, '[') + std::string(n, ']'); }

TEST_F(AgentStreams, EventsOddEventsAndBadEventsReachTheSession) {
  // Eleven data lines, of which seven reach a handler: four events and three warnings. With the
  // "url" line that makes the eight entries checked below; "[1,2]", "not json" and the type 7
  // leave no trace, and "never.read" comes after the handler has closed the stream.
  Reply({200,
         "data: {\"type\":\"assistant.delta\",\"payload\":{\"delta\":\"Hel\"}}\n\n"
         ": a comment\n"
         "data: {\"type\":\"brand.new\",\"payload\":{\"x\":1}}\n\n"
         "data: [1,2]\n\n"
         "data: not json\n\n"
         "data: {\"type\":7,\"payload\":{\"delta\":\"x\"}}\n\n"
         "data: {\"type\":\"assistant.delta\",\"payload\":{\"delta\":\"\xff\"}}\n\n"
         "data: {\"type\":\"x\",\"payload\":{\"n\":" +
             std::string(100000, '9') +
             "}}\n\n"
             "data: {\"type\":\"x\",\"payload\":" +
             deep(600) +
             "}\n\n"
             "data: {\"type\":\"assistant.delta\",\"payload\":{\"delta\":\"lo\"}}\n\n"
             "data: {\"type\":\"stop\"}\n\n"
             "data: {\"type\":\"never.read\"}\n\n"});
  for (bool planning : {false, true}) {
    SCOPED_TRACE(planning);
    std::vector<std::string> seen;
    auto st = Read(seen, planning);
    ASSERT_TRUE(st) << st.error().Text();
    // JSON of another shape, text that is no JSON and an event without a
    // text type are no events: nothing is handed on for them.
    ASSERT_EQ(seen.size(), 8u);
    // The two clients build their paths differently: the chat stream adds "/api" to its base, the
    // planning stream goes straight on with "/v1".
    EXPECT_EQ(seen[0],
              planning ? "url /mi/v1/mirels/pl1/planning/stream" : "url /rv/api/v1/agents/runs/c1/events/stream");
    EXPECT_EQ(seen[1], R"(assistant.delta {"delta":"Hel"})");
    EXPECT_EQ(seen[2], R"(brand.new {"x":1})") << "a type the program does not know is handed on";
    // Said in the program's words, with none of the bytes it could not read.
    const std::string bad = "bad: an event of the " + std::string(planning ? "planning" : "chat") + " stream";
    // Offsets count from the start of the JSON text, without "data: ". Here 45 is the opening
    // quote of the delta's text, one byte before the ill-formed one.
    EXPECT_EQ(seen[3], bad + " could not be read: invalid JSON at offset 45: ill-formed UTF-8 in a string");
    // Offset 27 is the first of the digits, just after {"type":"x","payload":{"n": in the text.
    EXPECT_EQ(seen[4], bad + " could not be read: invalid JSON at offset 27: number of 100000 digits out of range");
    // The payload alone nests 600 levels, above the reader's 512; the event after it still
    // arrives, so the refusal costs one event and not the stream.
    EXPECT_EQ(seen[5], bad + " could not be read: JSON nesting deeper than 512 levels");
    EXPECT_EQ(seen[6], R"(assistant.delta {"delta":"lo"})");
    // An event without a payload has "null" as its payload text, not an empty one.
    EXPECT_EQ(seen[7], "stop null");
    auto paths = TakePaths();
    // One read makes one request: closing the stream at "stop" must not lead to a second
    // connection.
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_TRUE(paths[0].ends_with(" Bearer k-1 text/event-stream")) << paths[0];
  }
}

// The length told is that of the whole line, field name included: 6 bytes of "data: ", 46 up to
// the delta's first character, 200 of text and 3 to close make 255. The events on either side must
// still arrive.
TEST_F(AgentStreams, AnEventLongerThanTheBoundIsSkippedWithItsLength) {
  const std::string big =
      "data: {\"type\":\"assistant.delta\",\"payload\":{\"delta\":\"" + std::string(200, 'x') + "\"}}";
  Reply({200, "data: {\"type\":\"a\"}\n\n" + big + "\n\ndata: {\"type\":\"b\"}\n\n"});
  std::vector<std::string> seen;
  AgentStreamHandlers h;
  h.OnEvent = [&](const AgentStreamEvent& e) { return seen.push_back(e.Type), true; };
  h.OnBadEvent = [&](const std::string& why) { seen.push_back("bad: " + why); };
  // Calls the reader directly, because its last argument is the bound; 100 bytes keeps the test
  // small where the clients leave the argument out.
  auto st = ReadAgentEventStream(ctx_, httpx::DefaultTransport(), srv_.URL("/s"), 10s, "chat stream", h, 100);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(seen, (std::vector<std::string>{"a",
                                            "bad: an event of the chat stream was skipped: it is " +
                                                std::to_string(big.size()) +
                                                " bytes long, more than the 100 bytes an event may hold",
                                            "b"}));
}

TEST_F(AgentStreams, RefusedRepliesKeepTheirStatus) {
  const std::string events = "data: {\"type\":\"assistant.delta\",\"payload\":{\"delta\":\"x\"}}\n\n";
  // Two kinds of refusal: a status other than 200, which the error keeps, and a 200 whose content
  // type is not an event stream, where the status code is 0. The first of the latter carries a
  // well-formed event, so it is the content type alone that refuses it.
  const struct {
    Canned reply;
    int status;        // APIStatusCode of the error
    std::string text;  // the error's text, the stream's name left out
  } cases[] = {
      {{401, R"({"detail":"bad key"})", "application/json"}, 401, " returned status 401"},
      {{403, "", "application/json"}, 403, " returned status 403"},
      {{404, R"({"detail":"no such run"})", "application/json"}, 404, " returned status 404"},
      {{502, "gateway", "text/plain"}, 502, " returned status 502"},
      {{200, events, "application/json"}, 0, R"( answered with content type "application/json", not an event stream)"},
      {{200, "<p>sign in</p>", "text/html"}, 0, R"( answered with content type "text/html", not an event stream)"},
  };
  for (bool planning : {false, true}) {
    const std::string name = planning ? "planning stream" : "chat stream";
    for (const auto& c : cases) {
      SCOPED_TRACE(name + c.text);
      Reply(c.reply);
      std::vector<std::string> seen;
      auto st = Read(seen, planning);
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().Text(), name + c.text);
      EXPECT_EQ(APIStatusCode(st.error()), c.status);
      // The single entry is the "url" line, as OnConnect runs before the reply is known.
      EXPECT_EQ(seen.size(), 1u) << "no event of a refused reply is handed on: " << seen.back();
      if (c.status == 404) {
        EXPECT_EQ(ShownError(st.error()), name + c.text) << "the status alone, not the body";
      }
    }
  }
  // A content type with parameters and another spelling is still a stream.
  Reply({200, events, "Text/Event-Stream; charset=utf-8"});
  std::vector<std::string> seen;
  EXPECT_TRUE(Read(seen));
  // The "url" line and the one event.
  EXPECT_EQ(seen.size(), 2u);
}

TEST_F(AgentStreams, RunMessagesKeepOddEntriesAndTheStatus) {
  Reply({200,
         json{{"docs",
               {{{"eventId", "e1"},
                 {"type", "tool.start"},
                 {"agentRunId", "c1"},
                 {"payload", {{"name", "Read"}, {"input", {{"file_path", "a.cc"}}}}}},
                {{"eventId", "e2"}, {"type", "brand.new"}, {"payload", {{"x", 1}}}},
                7,
                {{"eventId", 9}, {"type", "tool.end"}},
                {{"eventId", "e5"}, {"type", "tool.end"}, {"payload", "text"}}}}}
             .dump(),
         "application/json"});
  auto events = ravelin_->GetAgentRunMessages(ctx_, "c1");
  ASSERT_TRUE(events) << events.error().Text();
  // All five entries come back, the bare 7 among them: an odd entry is marked, not dropped, so
  // positions still match the reply.
  ASSERT_EQ(events->size(), 5u);
  const auto& first = (*events)[0];
  EXPECT_FALSE(first.Unknown);
  ASSERT_TRUE(first.Payload);
  auto input = first.Payload->ToolInput();
  ASSERT_TRUE(input);
  EXPECT_EQ(input->Text("file_path"), "a.cc");
  EXPECT_FALSE((*events)[1].Unknown) << "an unknown type is an event like any other";
  EXPECT_EQ((*events)[1].Type, "brand.new");
  // What the last three entries become. A type that could be read is kept even when another key is
  // wrong; only the bare 7, which has none, is called "unknown". The raw texts have their keys in
  // lexical order because dump() wrote the reply that way.
  const struct {
    std::string type, raw;
  } odd[] = {{"unknown", "7"},
             {"tool.end", R"({"eventId":9,"type":"tool.end"})"},
             {"tool.end", R"({"eventId":"e5","payload":"text","type":"tool.end"})"}};
  for (size_t i = 0; i < 3; ++i) {
    const auto& e = (*events)[i + 2];
    EXPECT_TRUE(e.Unknown) << i;
    EXPECT_EQ(e.Type, odd[i].type);
    EXPECT_EQ(e.Raw, odd[i].raw);
    EXPECT_EQ(json::parse(ToJSON(e).dump())["raw"], odd[i].raw);
  }
  // The "raw" key is written for unknown events alone, so its absence tells a reader of the JSON
  // that the event was understood.
  EXPECT_FALSE(json::parse(ToJSON(first).dump()).contains("raw"));
  // A payload that is not an object holds no tool input.
  EXPECT_FALSE(AgentEventPayload(Json{{"input", "ls"}}).ToolInput());

  // Only a 200 counts as success: the 201 holds a proper empty list and still fails with its
  // status. An empty or null body under a 200 is a failure without a status, hence 0.
  const struct {
    Canned reply;
    int status;
    std::string text;
  } failures[] = {
      {{404, R"({"detail":"gone"})", "application/json"},
       404,
       R"(failed to get messages: status 404, body: {"detail":"gone"})"},
      {{500, "", "application/json"}, 500, "failed to get messages: status 500, body: "},
      {{201, R"({"docs":[]})", "application/json"}, 201, R"(failed to get messages: status 201, body: {"docs":[]})"},
      {{200, "", "application/json"}, 0, "empty reply from the service"},
      {{200, "null", "application/json"}, 0, "empty reply from the service"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.text);
    Reply(c.reply);
    auto r = ravelin_->GetAgentRunMessages(ctx_, "c1");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.text);
    EXPECT_EQ(APIStatusCode(r.error()), c.status);
    EXPECT_EQ(ShownError(r.error()), c.text) << "the body is said once";
  }
}

}  // namespace agent_streams_test
}  // namespace corvane
