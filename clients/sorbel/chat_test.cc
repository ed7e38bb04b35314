// The chat completion operations against a loopback deployment: the request
// they send, the request and reply records with their unions, and the
// gateway's error replies, which keep their HTTP status on the error.
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "clients/sorbel/api_chat_api.h"
#include "clients/sorbel/client_fwd.h"
#include "clients/sorbel/fixture.h"
#include "clients/sorbel/model_chat_completion_request.h"
#include "clients/sorbel/model_chat_completion_response.h"
#include "clients/sorbel/model_chat_message.h"
#include "clients/sorbel/model_choice_logprobs.h"
#include "clients/sorbel/model_content.h"
#include "clients/sorbel/model_error_code.h"
#include "clients/sorbel/model_gateway_body.h"
#include "clients/sorbel/model_gateway_error_payload.h"
#include "clients/sorbel/model_http_validation_error.h"
#include "clients/sorbel/model_json_schema_entry.h"

namespace chat_test {

using namespace sorbel_test;
using T = SorbelTest;

// A union is filled by setting one of its members. With String set, the content encodes as bare
// text, so Say("user", "hi") is written as {"content":"hi","role":"user"}.
sorbel::ChatMessage Say(const std::string& role, const std::string& text) {
  auto m = sorbel::NewChatMessage(role);
  sorbel::Content c;
  c.String = text;
  m.SetContent(c);
  return m;
}

// The message list is set to empty before fill runs, so a case that leaves it alone encodes as
// "messages":[] and a case that sets messages replaces it. A request built without this helper
// writes "messages":null instead, which is why the two starting points must stay distinct.
sorbel::ChatCompletionRequest Request(std::function<void(sorbel::ChatCompletionRequest&)> fill) {
  sorbel::ChatCompletionRequest r;
  r.SetMessages({});
  fill(r);
  return r;
}

// A row names a call and the method, path, query and body it must put on the wire; nullopt stands
// for no body. The paths leave out the "/sorbel" root, which ExpectShapes hands to the testkit
// separately. The calls after the table fail on the client side, so they are checked through their
// error and the absence of a request.
TEST_F(T, ChatRequestShapes) {
  ExpectShapes(
      *this,
      {
          {"completion",
           [](T& t) {
             auto r = Request([](auto& r) {
               r.SetMessages({Say("user", "hi")});
               // The expected body holds 0.2, so the number must be written as the shortest text
               // of the float. Widened to double first, 0.2f would come out as
               // 0.20000000298023224.
               r.SetTemperature(0.2f);
             });
             return St(t.api().ChatAPI->CreateChatCompletionInternal(t.ctx()).ChatCompletionRequest(r).Execute());
           },
           "POST", "/internal/openai/chat/completions", "",
           R"({"messages":[{"content":"hi","role":"user"}],"temperature":0.2})"},
          {"model list", [](T& t) { return St(t.api().ChatAPI->ListCompletionModelsInternal(t.ctx()).Execute()); },
           "GET", "/internal/openai/models", "", std::nullopt},
      });
  // Drops what the table's calls recorded, so that the emptiness check at the end speaks for the
  // two failing calls alone.
  fake_.ClearRequests();
  // Execute without a body setter returns an error that names the parameter in its camel case
  // form, not the C++ type.
  EXPECT_EQ(ErrText(api().ChatAPI->CreateChatCompletionInternal(ctx()).Execute()),
            "chatCompletionRequest is required and must be specified");
  // A union without a member anywhere in the body stops the request.
  auto empty = Request([](auto& r) {
    r.SetMessages({[] {
      auto m = sorbel::NewChatMessage("user");
      // Content is given here but has no member. That differs from leaving it out: the message
      // counts as having content, and the encoder then has nothing to write for it.
      m.SetContent(sorbel::Content{});
      return m;
    }()});
  });
  // The fault sits three levels down, in the content of a message of the request, and must travel
  // up through the encoders to make Execute fail. Its text is not pinned here.
  EXPECT_FALSE(api().ChatAPI->CreateChatCompletionInternal(ctx()).ChatCompletionRequest(empty).Execute());
  EXPECT_TRUE(fake_.Requests().empty());
}

TEST(ChatRequests, Written) {
  struct Case {
    const char* name;
    sorbel::ChatCompletionRequest req;
    const char* want;
  } cases[] = {
      {"messages never given", sorbel::ChatCompletionRequest{}, R"({"messages":null})"},
      {"no messages", Request([](auto&) {}), R"({"messages":[]})"},
      {"cleared temperature", Request([](auto& r) { r.SetTemperatureNil(); }), R"({"messages":[],"temperature":null})"},
      {"cleared, then unset", Request([](auto& r) {
         // Clearing leaves the temperature present as null, and unsetting then removes it
         // altogether, so the key disappears where the row above keeps "temperature":null.
         r.SetTemperatureNil();
         r.UnsetTemperature();
       }),
       R"({"messages":[]})"},
      {"empty map and list are sent", Request([](auto& r) {
         // An empty container that was set is still a value: it is written as {} or [] and not
         // dropped like a property that was never set.
         r.SetLogitBias({});
         r.SetTools({});
       }),
       R"({"logit_bias":{},"messages":[],"tools":[]})"},
      {"unions and flags", Request([](auto& r) {
         r.SetStream(true);
         sorbel::Stop s;
         // The chosen member is written in place of the union, with no wrapper around it:
         // "stop":["a","b"] here, and the plain text "auto" for the tool choice below.
         s.ArrayOfString = std::vector<std::string>{"a", "b"};
         r.SetStop(s);
         sorbel::ToolChoice tc;
         tc.String = "auto";
         r.SetToolChoice(tc);
         sorbel::ResponseFormat f;
         // The second argument is an empty schema map, which is written as "schema":{}. An entry
         // whose schema was never given writes null, as the check after the table shows.
         sorbel::JsonSchemaResponseFormat js = sorbel::NewJsonSchemaResponseFormat(sorbel::NewJsonSchemaEntry("s", {}));
         js.SetType("json_schema");
         // The record is complete before it is assigned to the union member; the type set on js is
         // part of the expected text.
         f.JsonSchemaResponseFormat = js;
         r.SetResponseFormat(f);
       }),
       R"({"messages":[],"response_format":{"json_schema":{"name":"s","schema":{}},"type":"json_schema"},)"
       R"("stop":["a","b"],"stream":true,"tool_choice":"auto"})"},
      {"markup in texts", Request([](auto& r) { r.SetMessages({Say("user", "<b>&")}); }),
       R"({"messages":[{"content":"\u003cb\u003e\u0026","role":"user"}]})"},
  };
  for (const auto& c : cases) EXPECT_EQ(MustEncode(c.req), c.want) << c.name;
  // Built without NewJsonSchemaEntry, the entry has a name but no schema. The required key is
  // still written, with null as its value, and encoding succeeds.
  sorbel::JsonSchemaEntry never;
  never.SetName("s");
  EXPECT_EQ(MustEncode(never), R"({"name":"s","schema":null})");
}

// A row either fails with an exact error text or decodes and is handed to its check. The texts pin
// the path to the faulty value too, such as messages[0].role for a message without a role. Unions
// accept a value when one of their members can hold it: an array of objects fits the content,
// while 5 and [1] fit nothing and are refused.
TEST(ChatRequests, DecodedUnions) {
  using Check = std::function<void(const sorbel::ChatCompletionRequest&)>;
  // Returns a copy of the first message, and at(0) throws if the list is empty. Checks use the
  // copy within one expression, because a reference taken from it would dangle afterwards. The
  // checks capture this lambda by reference, so it has to outlive the loop.
  auto first = [](const sorbel::ChatCompletionRequest& r) { return r.GetMessages().at(0); };
  // A row with a null err needs a check, since the loop calls it without testing it and calling an
  // empty std::function throws.
  struct Case {
    const char* in;
    const char* err;  // nullptr: decodes
    Check check;
  } cases[] = {
      {R"({"model":"g"})", "no value given for required property messages", nullptr},
      {R"({"messages":null})", nullptr, [](auto& r) { EXPECT_EQ(MustEncode(r), R"({"messages":null})"); }},
      {R"({"messages":[{"content":"x"}]})", "messages[0].role: no value given for required property role", nullptr},
      {R"({"messages":[{"role":"user","content":5}]})",
       "messages[0].content: data failed to match schemas in anyOf(Content)", nullptr},
      {R"({"messages":[{"role":"user","content":[1]}]})",
       "messages[0].content: data failed to match schemas in anyOf(Content)", nullptr},
      {R"({"messages":[{"role":"user","content":[{"type":"text","text":"a"}],"x":1}]})", nullptr,
       [&](auto& r) {
         // The content is held as a list of maps, one map per part, so the single text part gives
         // a size of 1.
         EXPECT_EQ(first(r).GetContent().ArrayOfMapmapOfStringAny->size(), 1u);
         // The message's own key "x" is gone when it is written again: keys the message does not
         // know are accepted and dropped.
         EXPECT_EQ(MustEncode(first(r)), R"({"content":[{"text":"a","type":"text"}],"role":"user"})");
       }},
      {R"({"messages":[{"role":"user","content":{}}]})", nullptr,
       [&](auto& r) {
         // An empty object decodes into a content that is present yet holds no member. Reading it
         // works, but the message can no longer be encoded, which is the same state the request
         // test builds by hand.
         EXPECT_TRUE(first(r).HasContent());
         EXPECT_FALSE(first(r).MarshalJSON());
       }},
      {R"({"messages":[],"stop":["a","b"]})", nullptr,
       [](auto& r) { EXPECT_EQ(r.GetStop().ArrayOfString->size(), 2u); }},
      {R"({"messages":[],"stop":"a"})", nullptr, [](auto& r) { EXPECT_EQ(r.GetStop().String, "a"); }},
      {R"({"messages":[],"stop":null})", nullptr,
       [](auto& r) { EXPECT_EQ(MustEncode(r), R"({"messages":[],"stop":null})"); }},
      {R"({"messages":[],"stop":[1]})", "data failed to match schemas in anyOf(Stop)", nullptr},
      {R"({"messages":[],"tool_choice":"none"})", nullptr,
       [](auto& r) { EXPECT_EQ(r.GetToolChoice().String, "none"); }},
      {R"({"messages":[],"tool_choice":{"type":"function","function":{"name":"f"}}})", nullptr,
       [](auto& r) { EXPECT_EQ(r.GetToolChoice().MapmapOfStringAny->count("function"), 1u); }},
      {R"({"messages":[],"tool_choice":1})", "data failed to match schemas in anyOf(ToolChoice)", nullptr},
      {R"({"messages":[],"response_format":{"type":"json_schema","json_schema":{"name":"s","schema":{}}}})", nullptr,
       [](auto& r) {
         // An object with a type is taken by the JsonObjectResponseFormat member even when it says
         // "json_schema" and carries a schema, so callers must look at this member for such input.
         // ASSERT_TRUE leaves just this lambda on failure; it guards the dereference below, and
         // the loop goes on with the next row.
         ASSERT_TRUE(r.GetResponseFormat().JsonObjectResponseFormat);
         EXPECT_EQ(r.GetResponseFormat().JsonObjectResponseFormat->GetType(), "json_schema");
       }},
      {R"({"messages":[],"response_format":{"json_schema":{"name":"s","schema":{"type":"object"}}}})", nullptr,
       [](auto& r) {
         // Without a type the object lands in JsonSchemaResponseFormat instead, because its
         // json_schema key is there. An object with neither, such as {"strict":true}, matches no
         // member.
         ASSERT_TRUE(r.GetResponseFormat().JsonSchemaResponseFormat);
         EXPECT_EQ(r.GetResponseFormat().JsonSchemaResponseFormat->GetJsonSchema().GetName(), "s");
       }},
      {R"({"messages":[],"response_format":{"strict":true}})", "data failed to match schemas in anyOf(ResponseFormat)",
       nullptr},
      {R"({"messages":[],"response_format":"text"})", "data failed to match schemas in anyOf(ResponseFormat)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // A new record for each row keeps one row's members from showing up in the next.
    sorbel::ChatCompletionRequest r;
    auto st = r.UnmarshalJSON(c.in);
    if (c.err) {
      EXPECT_EQ(ErrText(st), c.err);
      // Failing rows have no check to call, so they end here.
      continue;
    }
    ASSERT_TRUE(st) << ErrText(st);
    c.check(r);
  }
}

// The smallest reply that decodes with a choice in it. Reply builds on it by cutting off the last
// character, so the text must end with the closing brace of the outer object.
constexpr const char* kReply =
    R"({"id":"c1","created":1700000000,"model":"gpt","choices":[{"index":0,"message":{"role":"assistant","content":"hi"}}]})";

// Takes the final brace off kReply, adds a comma and the patch, and closes the object again. The
// patch is therefore a bare pair such as "usage":{...}, without braces of its own around it.
std::string Reply(const char* patch) {
  std::string r = kReply;
  return r.substr(0, r.size() - 1) + "," + patch + "}";
}

// The time is put in unquoted so that a case can pass digits no integer type could hold.
// 4102444800 is above the 32-bit limit of 2147483647, and 9223372036854775808 is one more than the
// largest signed 64-bit value.
std::string Created(const char* when) {
  return std::string(R"({"id":"c1","created":)") + when + R"(,"model":"gpt","choices":[]})";
}

// Required keys are checked at each level of the reply: the usage, the cost, the choice and its
// message. Null usage and null log probabilities survive as null. Unknown keys are dropped from
// the metadata ("x") but kept in the log probabilities ("note", "rank", "bytes"), so the two kinds
// of record must not be treated alike.
TEST(ChatReplies, Decoded) {
  struct Case {
    const char* name;
    std::string in;
    const char* err;    // a part of the failure; nullptr: decodes
    const char* again;  // the reply written back, when checked
  } cases[] = {
      {"minimal", kReply, nullptr, nullptr},
      {"after 2038", Created("4102444800"), nullptr, R"({"choices":[],"created":4102444800,"id":"c1","model":"gpt"})"},
      {"beyond 64 bits", Created("9223372036854775808"), "cannot unmarshal number", nullptr},
      {"no creation time", R"({"id":"c1","model":"gpt","choices":[]})", "no value given for required property created",
       nullptr},
      {"null usage", R"({"id":"c","created":1,"model":"m","choices":[],"usage":null})", nullptr,
       R"({"choices":[],"created":1,"id":"c","model":"m","usage":null})"},
      {"usage without cache reads",
       Reply(R"("usage":{"prompt_tokens":1,"completion_tokens":1,"cache_creation_tokens":0,"total_tokens":2})"),
       "no value given for required property cache_read_tokens", nullptr},
      {"metadata",
       R"({"id":"c","created":1,"model":"m","choices":[],"_metadata":{"estimated_tokens":"12","x":1,)"
       R"("cost":{"input_cost_usd":"1","output_cost_usd":"2","cache_write_cost_usd":"0",)"
       R"("cache_read_cost_usd":"0","total_cost_usd":"3"}}})",
       nullptr,
       R"({"_metadata":{"cost":{"cache_read_cost_usd":"0","cache_write_cost_usd":"0","input_cost_usd":"1",)"
       R"("output_cost_usd":"2","total_cost_usd":"3"},"estimated_tokens":"12"},"choices":[],"created":1,"id":"c","model":"m"})"},
      {"cost without total",
       Reply(
           R"("_metadata":{"cost":{"input_cost_usd":"1","output_cost_usd":"2","cache_write_cost_usd":"0","cache_read_cost_usd":"0"}})"),
       "no value given for required property total_cost_usd", nullptr},
      {"choice without message", R"({"id":"c","created":1,"model":"m","choices":[{"index":0}]})",
       "no value given for required property message", nullptr},
      {"message without role", R"({"id":"c","created":1,"model":"m","choices":[{"index":0,"message":{}}]})",
       "no value given for required property role", nullptr},
      {"log probabilities keep their other keys",
       R"({"id":"c","created":1,"model":"m","choices":[{"index":0,"message":{"role":"a"},"logprobs":{"content":[)"
       R"({"token":"a","logprob":-0.5,"top_logprobs":[{"token":"b","logprob":-1,"rank":2}],"bytes":[97]}],"note":"x"}}]})",
       nullptr,
       R"({"choices":[{"index":0,"logprobs":{"content":[{"bytes":[97],"logprob":-0.5,"token":"a","top_logprobs":)"
       R"([{"logprob":-1,"rank":2,"token":"b"}]}],"note":"x"},"message":{"role":"a"}}],"created":1,"id":"c","model":"m"})"},
      {"null log probabilities",
       R"({"id":"c","created":1,"model":"m","choices":[{"index":0,"message":{"role":"a"},"logprobs":null}]})", nullptr,
       R"({"choices":[{"index":0,"logprobs":null,"message":{"role":"a"}}],"created":1,"id":"c","model":"m"})"},
      {"log probability as text",
       R"({"id":"c","created":1,"model":"m","choices":[{"index":0,"message":{"role":"a"},"logprobs":{"content":[)"
       R"({"token":"a","logprob":"-0.5","top_logprobs":[]}]}}]})",
       "cannot unmarshal string", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sorbel::ChatCompletionResponse r;
    auto st = r.UnmarshalJSON(c.in);
    if (c.err) {
      // A part of the text is enough here, so the path in front of the message may change without
      // breaking the row.
      EXPECT_NE(ErrText(st).find(c.err), std::string::npos) << ErrText(st);
      continue;
    }
    ASSERT_TRUE(st) << ErrText(st);
    if (c.again) {
      EXPECT_EQ(MustEncode(r), c.again);
    }
  }
  auto late = MustDecode<sorbel::ChatCompletionResponse>(Created("4102444800"));
  // The value passes only if the creation time is kept in 64 bits; cut to 32 bits it would be a
  // different number.
  EXPECT_EQ(late.GetCreated(), INT64_C(4102444800));
  EXPECT_FALSE(late.HasUsage());
  // Reading an absent usage gives a zero record and no failure, so a caller has to ask HasUsage to
  // tell "no usage" from "zero tokens".
  EXPECT_EQ(late.GetUsage().GetTotalTokens(), 0);
  auto empty = MustDecode<sorbel::ChoiceLogprobs>("{}");
  EXPECT_FALSE(empty.HasContent());
  // The extra keys start out empty, and the missing content is not recorded among them.
  EXPECT_TRUE(empty.AdditionalProperties.empty());
}

// The error's text starts with the status line, followed by the reason when the body could not be
// decoded. Which record is attached depends on operation and status: a 422 yields the validation
// record for the completion but none for the model list, and 405 and 501 leave the body undecoded.
// An empty 503 body still yields a gateway record, with an empty code.
TEST_F(T, GatewayErrorReplies) {
  // The body is given, with an empty message list, so the call gets past the local check and what
  // fails is the reply.
  auto chat = [](T& t) {
    return St(
        t.api().ChatAPI->CreateChatCompletionInternal(t.ctx()).ChatCompletionRequest(Request([](auto&) {})).Execute());
  };
  auto models = [](T& t) { return St(t.api().ChatAPI->ListCompletionModelsInternal(t.ctx()).Execute()); };
  auto json = [](int status, std::string body) {
    return testkit::Reply::Text(status, std::move(body), "application/json");
  };
  // The record expected on the error. kNone covers both a status with no declared record and a
  // body that failed to decode.
  enum Model { kNone, kGateway, kValidation };
  struct Case {
    const char* name;
    Call call;
    testkit::Reply reply;
    std::string text;  // the error's text, or its start when it ends in "("
    Model model;
    const char* code;  // the gateway code of the model
  } cases[] = {
      {"rate limited", chat, json(429, R"({"error":{"code":"PROVIDER_RATE_LIMIT","message":"slow down"}})"),
       "429 Too Many Requests", kGateway, "PROVIDER_RATE_LIMIT"},
      {"unknown model", models, json(404, R"({"error":{"code":"MODEL_NOT_FOUND","message":"m","provider":null}})"),
       "404 Not Found", kGateway, "MODEL_NOT_FOUND"},
      {"empty body", chat, json(503, ""), "503 Service Unavailable", kGateway, ""},
      {"code not allowed", chat, json(402, R"({"error":{"code":"QUOTA","message":"m"}})"),
       "402 Payment Required: error.code: QUOTA is not a valid ErrorCode", kNone, nullptr},
      {"code in lower case", models, json(403, R"({"error":{"code":"model_not_found","message":"m"}})"),
       "403 Forbidden: error.code: model_not_found is not a valid ErrorCode", kNone, nullptr},
      {"null code", chat, json(504, R"({"error":{"code":null,"message":"m"}})"),
       "504 Gateway Timeout: error.code:  is not a valid ErrorCode", kNone, nullptr},
      {"no error member", models, json(401, "{}"), "401 Unauthorized: no value given for required property error",
       kNone, nullptr},
      {"null error member", chat, json(500, R"({"error":null})"),
       "500 Internal Server Error: error.code: no value given for required property code", kNone, nullptr},
      {"no message", chat, json(502, R"({"error":{"code":"PROVIDER_API_ERROR"}})"),
       "502 Bad Gateway: error.message: no value given for required property message", kNone, nullptr},
      {"not JSON", chat, testkit::Reply::Text(500, "oops", "text/plain"),
       "500 Internal Server Error: undefined response type", kNone, nullptr},
      {"validation of the completion", chat,
       json(422, R"({"detail":[{"loc":["body","messages"],"msg":"required","type":"missing"}]})"),
       "422 Unprocessable Entity  (", kValidation, nullptr},
      {"no validation for the model list", models,
       json(422, R"({"detail":[{"loc":["query"],"msg":"bad","type":"x"}]})"), "422 Unprocessable Entity", kNone,
       nullptr},
      {"status without an error body", chat, json(405, R"({"error":{"code":"HTTP_ERROR","message":"m"}})"),
       "405 Method Not Allowed", kNone, nullptr},
      {"status without an error body, model list", models, json(501, "{}"), "501 Not Implemented", kNone, nullptr},
      {"event stream", chat, testkit::Reply::Text(200, "data: {}\n\n", "text/event-stream"), "undefined response type",
       kNone, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer(c.reply);
    // The error is read through pointers obtained from st, so st stays in a named variable for as
    // long as e and gw are used.
    auto st = c.call(*this);
    const auto* e = APIError(st);
    ASSERT_NE(e, nullptr) << ErrText(st);
    // Reading the last character needs a text that is not empty, which holds for each row of the
    // table. The "(" marks a text whose tail, the printed validation record, is left unchecked.
    if (c.text.back() == '(') {
      EXPECT_EQ(e->Error().substr(0, c.text.size()), c.text);
    } else {
      EXPECT_EQ(e->Error(), c.text);
    }
    // The raw body stays available even when it could not be decoded, for instance "oops" sent as
    // plain text.
    EXPECT_EQ(e->Body(), c.reply.body);
    // The status is the one received, even for the event stream: that call fails although its
    // status is 200.
    EXPECT_EQ(e->StatusCode(), c.reply.status);
    const auto* gw = e->ModelAs<sorbel::GatewayBody>();
    // Compares presence both ways, so a gateway record on a row that expects none fails as well.
    EXPECT_EQ(gw != nullptr, c.model == kGateway);
    EXPECT_EQ(e->ModelAs<sorbel::HTTPValidationError>() != nullptr, c.model == kValidation);
    if (gw) {
      EXPECT_EQ(gw->GetError().GetCode().String(), c.code);
    }
  }
  Answer(json(429, R"({"error":{"code":"PROVIDER_RATE_LIMIT","message":"slow down","provider":null}})"));
  const auto st = chat(*this);
  const auto* gw = APIError(st)->ModelAs<sorbel::GatewayBody>();
  ASSERT_NE(gw, nullptr);
  EXPECT_EQ(gw->GetError().GetMessage(), "slow down");
  // A null provider counts as given, while the absent detail does not; written back, the record
  // keeps "provider":null and has no detail key.
  EXPECT_TRUE(gw->GetError().HasProvider());
  EXPECT_FALSE(gw->GetError().HasDetail());
  EXPECT_EQ(MustEncode(*gw), R"({"error":{"code":"PROVIDER_RATE_LIMIT","message":"slow down","provider":null}})");
  // An empty body with status 200 is a success, so the failures above come from their status or
  // content and not from a missing body.
  Answer(json(200, ""));
  EXPECT_TRUE(chat(*this));
}

TEST(GatewayRecords, Codes) {
  // Fixes the size of the list of accepted codes, so adding or removing a code means changing this
  // number as well.
  EXPECT_EQ(sorbel::AllowedErrorCodeEnumValues.size(), 18u);
  EXPECT_TRUE(sorbel::ErrorCode("INTERNAL_ERROR").IsValid());
  EXPECT_FALSE(sorbel::ErrorCode("").IsValid());
  sorbel::GatewayErrorPayload p;
  // Setting and encoding a code does not compare it with the accepted list, so "QUOTA" is written
  // as it stands. The list is applied when decoding, where the same code is refused in the table
  // of error replies.
  p.SetCode(sorbel::ErrorCode("QUOTA"));
  p.SetMessage("m");
  EXPECT_EQ(MustEncode(p), R"({"code":"QUOTA","message":"m"})");
  // A code of the wrong JSON type fails as a type error, before there is a text to compare with
  // the accepted codes.
  EXPECT_NE(ErrText(sorbel::GatewayBody{}.UnmarshalJSON(R"({"error":{"code":5,"message":"m"}})"))
                .find("cannot unmarshal number"),
            std::string::npos);
}

}  // namespace chat_test
