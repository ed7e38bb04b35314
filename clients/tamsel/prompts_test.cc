// Prompts: the AI playground operations against a loopback deployment
// (request shapes with their snake-case keys and repeated lists, refusals,
// replies) and the prompt records whose rules matter on their own.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/tamsel/api_ai_playground_api.h"
#include "clients/tamsel/test_support.h"
#include "tests/testkit/fake_deployment.h"

namespace tamsel = clients::tamsel;
namespace rt = clients::runtime;

namespace prompts_test {

using namespace tamsel_test;

// Runs the AI playground operations of the client against a loopback deployment and checks what
// goes over the wire, what is refused locally and what a reply turns into. The three fixture tests
// are tables whose rows hold a lambda that takes the fixture, runs one builder chain and reduces
// the result to a status or a text. The request table goes to ExpectShapes, the refusal table ends
// by checking that no request was recorded, and the reply table swaps the deployment's default
// reply before each call. The last test needs no client and encodes and decodes the prompt records
// directly.
class PromptsTest : public TamselTest {
 public:
  // Public because the table lambdas reach it through a reference to this class, which protected
  // access from the test classes derived from it would not cover.
  tamsel::AIPlaygroundAPI& api() { return *client_->AIPlaygroundAPI; }
};

using T = PromptsTest;
using ShapeCase = ShapeCaseOf<PromptsTest>;

// Nil is a state of its own: the encoded request holds "subtask":null, whereas a request whose
// subtask was never touched leaves the key out.
tamsel::ProjectPromptRequest ScoringPromptWithNullSubtask() {
  auto p = tamsel::NewProjectPromptRequest("Rate it", tamsel::AIINFERENCETASK_SCORING);
  p.SetSubtaskNil();
  return p;
}

// Differs from a default-built patch, which encodes as {}; here the key is written, giving
// {"body":null}.
tamsel::PatchProjectPromptRequest NullBody() {
  tamsel::PatchProjectPromptRequest p;
  p.SetBodyNil();
  return p;
}

// The default-built Any in the middle holds no value and must keep its place, so three elements go
// out as ["p1",null,"p2"] and not two.
std::vector<rt::Any> IdsWithAGap() { return {rt::Any(nlohmann::json("p1")), rt::Any(), rt::Any(nlohmann::json("p2"))}; }

TEST_F(PromptsTest, EachOperationSendsItsMethodPathQueryAndBody) {
  // Expected queries list their keys in sorted order whatever the setter order, and std::nullopt
  // in the last column stands for a request without a body.
  const std::vector<ShapeCase> cases = {
      {"global list with nothing set sends the page defaults",
       [](T& t) { return St(t.api().GetGlobalPrompts(t.ctx()).Execute()); }, "GET", "/api/code/ai/globalprompts",
       "page=1&perPage=10", std::nullopt},
      {"global list: repeated task_type and select in order, perPage -1",
       [](T& t) {
         // The setters run in the order task_type, select, perPage, yet the query is sorted by
         // key. Within one repeated key the call order stays: name before body, code-generation
         // before scoring.
         return St(t.api()
                       .GetGlobalPrompts(t.ctx())
                       .TaskType({tamsel::AIINFERENCETASK_CODE_GENERATION, tamsel::AIINFERENCETASK_SCORING})
                       .Select_({"name", "body"})
                       .PerPage(-1)
                       .Execute());
       },
       "GET", "/api/code/ai/globalprompts",
       "page=1&perPage=-1&select=name&select=body&task_type=code-generation&task_type=scoring", std::nullopt},
      {"global list with empty lists sends neither key",
       [](T& t) { return St(t.api().GetGlobalPrompts(t.ctx()).TaskType({}).Select_({}).Execute()); }, "GET",
       "/api/code/ai/globalprompts", "page=1&perPage=10", std::nullopt},
      {"project list sends has_source false and an unlisted task unchanged",
       [](T& t) {
         // An explicit false must not be confused with an unset flag, so has_source=false is sent.
         // "Chat" goes out as given, although decoding the same text into the enumeration fails.
         return St(t.api()
                       .GetProjectPrompts(t.ctx(), "p1")
                       .HasSource(false)
                       .TaskType({tamsel::AIInferenceTask("Chat")})
                       .Execute());
       },
       "GET", "/api/code/ai/prompts/p1", "has_source=false&page=1&perPage=10&task_type=Chat", std::nullopt},
      {"creation writes body, task and a null subtask; extraction_id only when set",
       [](T& t) {
         // The extraction id travels in the query, apart from the body, and the body's keys come
         // out sorted: body, subtask, task.
         return St(t.api()
                       .CreateProjectPrompt(t.ctx(), "p1")
                       .ProjectPromptRequest(ScoringPromptWithNullSubtask())
                       .ExtractionId("x1")
                       .Execute());
       },
       "POST", "/api/code/ai/prompts/p1", "extraction_id=x1", R"({"body":"Rate it","subtask":null,"task":"scoring"})"},
      {"delete carries the prompt id in the query",
       [](T& t) { return St(t.api().DeleteProjectPrompt(t.ctx(), "p1").PromptId("q 1").Execute()); }, "DELETE",
       "/api/code/ai/prompts/p1", "prompt_id=q+1", std::nullopt},
      {"update with an empty patch sends {} and the prompt id",
       [](T& t) {
         // The braces build a patch with nothing set. What is required is that a patch was given,
         // not that it changes something, so {} is sent.
         return St(t.api().UpdateProjectPrompt(t.ctx(), "p1").PromptId("q1").PatchProjectPromptRequest({}).Execute());
       },
       "PATCH", "/api/code/ai/prompts/p1", "prompt_id=q1", "{}"},
      {"update writes a body set to nothing as null",
       [](T& t) {
         return St(
             t.api().UpdateProjectPrompt(t.ctx(), "p1").PromptId("q1").PatchProjectPromptRequest(NullBody()).Execute());
       },
       "PATCH", "/api/code/ai/prompts/p1", "prompt_id=q1", R"({"body":null})"},
      {"single read", [](T& t) { return St(t.api().GetPrompt(t.ctx(), "q1").Execute()); }, "GET",
       "/api/code/ai/prompt/q1", "", std::nullopt},
      {"ids are a bare array, a value-less element as null",
       [](T& t) { return St(t.api().GetPromptsByIds(t.ctx()).RequestBody(IdsWithAGap()).Execute()); }, "POST",
       "/api/code/ai/prompts/project/list", "", R"(["p1",null,"p2"])"},
      {"an empty id list is still sent",
       [](T& t) { return St(t.api().GetPromptsByIds(t.ctx()).RequestBody({}).Execute()); }, "POST",
       "/api/code/ai/prompts/project/list", "", "[]"},
  };
  // The service prefix is passed on its own, which lets the rows give paths relative to it.
  ExpectShapes(*this, fake_, kBase, cases);
}

TEST_F(PromptsTest, RequiredValuesAreRefusedBeforeSendingAbsentOrEmpty) {
  struct Case {
    const char* name;
    // Returning a bare status lets operations with different reply types share one table.
    std::function<core::Status(T&)> call;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"creation without its body", [](T& t) { return St(t.api().CreateProjectPrompt(t.ctx(), "p").Execute()); },
       "projectPromptRequest is required and must be specified"},
      {"delete without the prompt id", [](T& t) { return St(t.api().DeleteProjectPrompt(t.ctx(), "p").Execute()); },
       "promptId is required and must be specified"},
      {"update without either: the prompt id is named first",
       [](T& t) { return St(t.api().UpdateProjectPrompt(t.ctx(), "p").Execute()); },
       "promptId is required and must be specified"},
      {"update with only the prompt id",
       [](T& t) { return St(t.api().UpdateProjectPrompt(t.ctx(), "p").PromptId("q").Execute()); },
       "patchProjectPromptRequest is required and must be specified"},
      {"ids never given", [](T& t) { return St(t.api().GetPromptsByIds(t.ctx()).Execute()); },
       "requestBody is required and must be specified"},
      // An empty prompt id would address every prompt of the project.
      {"delete with an empty prompt id",
       [](T& t) { return St(t.api().DeleteProjectPrompt(t.ctx(), "p").PromptId("").Execute()); },
       "promptId must have at least 1 elements"},
      {"update with an empty prompt id",
       [](T& t) {
         // A patch is supplied so that the empty prompt id is the one thing left to refuse.
         return St(t.api().UpdateProjectPrompt(t.ctx(), "p").PromptId("").PatchProjectPromptRequest({}).Execute());
       },
       "promptId must have at least 1 elements"},
      {"an empty project id", [](T& t) { return St(t.api().GetProjectPrompts(t.ctx(), "").Execute()); },
       "projectId is required and must be specified"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.call(*this);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.message);
    // A local refusal is a plain error; the API error type would mean the call had got further
    // than its argument checks.
    EXPECT_EQ(st.error().As<rt::GenericOpenAPIError>(), nullptr);
  }
  // Checked once after the loop, as the deployment's record covers the calls of every row.
  EXPECT_TRUE(fake_.Requests().empty());
}

// Packs several cases into one reply: a time without a zone, two null members, an unknown key "x"
// and no model. It is used alone and as a list element.
constexpr const char* kPrompt =
    R"({"id":"q1","body":"b","task":"chat","createdAt":"2024-05-01T09:30:00","name":null,"lastUsedAt":null,"x":1})";

TEST_F(PromptsTest, RepliesDecodeIntoTheirKindOrFailAsAWhole) {
  struct Case {
    const char* name;
    std::string body;
    std::function<std::string(T&)> outcome;  // what the call gave, in words
    std::string want;
  };
  // Tells three outcomes apart: success, an API error with its text, and any other error. The
  // parameter is generic because each operation returns its own result type.
  auto failure = [](const auto& r) -> std::string {
    if (r) return "<no error>";
    const auto* e = r.error().template As<rt::GenericOpenAPIError>();
    return e ? e->Error() : "<plain error>";
  };
  // Stops right after "docs": so that a row can append its array and the closing brace.
  const std::string page_head =
      R"({"totalDocs":1,"totalPages":1,"hasPrevPage":false,"hasNextPage":false,"page":1,"pagingCounter":1,"docs":)";
  const std::vector<Case> cases = {
      {"a prompt: zoneless stamps read as UTC, null name set to nothing", kPrompt,
       [](T& t) {
         auto r = t.api().GetPrompt(t.ctx(), "q1").Execute();
         if (!r) return r.error().Text();
         const auto& p = *r->Data;
         // The three flags print as digits. Name and lastUsedAt are null yet count as present,
         // model is absent, hence "110" in the expected text.
         return p.GetCreatedAt().Format() + " " + std::to_string(p.HasName()) + std::to_string(p.HasLastUsedAt()) +
                std::to_string(p.HasModel()) + " " + p.GetTask().String();
       },
       "2024-05-01T09:30:00Z 110 chat"},
      {"a prompt without createdAt", R"({"id":"q","body":"b","task":"chat"})",
       [failure](T& t) { return failure(t.api().GetPrompt(t.ctx(), "q").Execute()); },
       "no value given for required property createdAt"},
      {"a prompt lacking task and id names task", R"({"body":"b","createdAt":"2024-05-01T09:30:00Z"})",
       [failure](T& t) { return failure(t.api().GetPrompt(t.ctx(), "q").Execute()); },
       "no value given for required property task"},
      {"a task with an underscore",
       R"({"id":"q","body":"b","task":"code_generation","createdAt":"2024-05-01T09:30:00Z"})",
       [failure](T& t) { return failure(t.api().GetPrompt(t.ctx(), "q").Execute()); },
       "code_generation is not a valid AIInferenceTask"},
      {"a null task is the empty text", R"({"id":"q","body":"b","task":null,"createdAt":"2024-05-01T09:30:00Z"})",
       [failure](T& t) { return failure(t.api().GetPrompt(t.ctx(), "q").Execute()); },
       " is not a valid AIInferenceTask"},
      {"a global page with an element lacking its id",
       page_head + R"([{"body":"b","task":"chat","createdAt":"2024-05-01T09:30:00Z"}]})",
       [failure](T& t) { return failure(t.api().GetGlobalPrompts(t.ctx()).Execute()); },
       "docs[0].id: no value given for required property id"},
      {"a list of prompts", std::string(R"({"prompts":[)") + kPrompt + "]}",
       [](T& t) {
         // The id list is required, so an empty one is given to get past the local check; the
         // canned reply does not depend on it.
         auto r = t.api().GetPromptsByIds(t.ctx()).RequestBody({}).Execute();
         return r ? std::to_string(r->Data->GetPrompts().size()) : r.error().Text();
       },
       "1"},
      {"a delete reply of flags", R"({"deleted":true,"archived":false})",
       [](T& t) {
         auto r = t.api().DeleteProjectPrompt(t.ctx(), "p").PromptId("q").Execute();
         // at() is used so that a lost flag throws instead of reading as false. True and false
         // print as "10".
         return r ? std::to_string(r->Data->at("deleted")) + std::to_string(r->Data->at("archived")) : r.error().Text();
       },
       "10"},
      {"a delete reply with a text member fails", R"({"deleted":"yes"})",
       [failure](T& t) {
         auto r = t.api().DeleteProjectPrompt(t.ctx(), "p").PromptId("q").Execute();
         // Pins that the decode fails but leaves its wording open.
         return failure(r) == "<no error>" ? "decoded" : "failed";
       },
       "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replacing the default reply before each call spares the rows from naming a route.
    fake_.SetDefault(testkit::Reply::Text(200, c.body, "application/json"));
    EXPECT_EQ(c.outcome(*this), c.want);
  }
}

TEST(PromptRecordTest, WritingAndReadingFollowThePresenceKinds) {
  struct Case {
    const char* name;
    std::function<std::string()> encode;
    const char* json;
  };
  const std::vector<Case> cases = {
      {"request with body and task only",
       [] { return MustEncode(tamsel::NewProjectPromptRequest("b", tamsel::AIInferenceTask("not-listed"))); },
       R"({"body":"b","task":"not-listed"})"},
      {"patch with only the name",
       [] {
         tamsel::PatchProjectPromptRequest p;
         p.SetName("n");
         return MustEncode(p);
       },
       R"({"name":"n"})"},
      {"response read back keeps a null last use and drops unknown keys",
       [] {
         // The offset +01:00 survives the round trip and is not turned into UTC, while the unknown
         // key "y" is gone from the output.
         return MustEncode(MustDecode<tamsel::ProjectPromptResponse>(
             R"({"id":"q","body":"b","task":"analysis",)"
             R"("createdAt":"2024-05-01T09:30:00+01:00","lastUsedAt":null,"y":2})"));
       },
       R"({"body":"b","createdAt":"2024-05-01T09:30:00+01:00","id":"q","lastUsedAt":null,"task":"analysis"})"},
      {"an empty list reply", [] { return MustEncode(tamsel::PromptListResponse{}); }, R"({"prompts":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.encode(), c.json);
  }
  tamsel::ProjectPromptRequest req;
  auto st = req.UnmarshalJSON(R"({"task":"chat"})");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "no value given for required property body");

  // The size is asserted first because the next line indexes the list.
  ASSERT_EQ(tamsel::AllowedAIInferenceTaskEnumValues.size(), 4u);
  EXPECT_EQ(tamsel::AllowedAIInferenceTaskEnumValues[0].String(), "code-generation");
  EXPECT_TRUE(tamsel::AIInferenceTask("analysis").IsValid());
  EXPECT_FALSE(tamsel::AIInferenceTask("").IsValid());
  tamsel::AIInferenceTask task;
  // Decoding is case-sensitive and checks membership, unlike the constructor, which accepts any
  // text and leaves the verdict to IsValid.
  EXPECT_FALSE(task.UnmarshalJSON(R"("Chat")"));
  EXPECT_TRUE(task.UnmarshalJSON(R"("chat")"));
}

}  // namespace prompts_test
