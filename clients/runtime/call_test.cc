// The operation engine against a loopback server, through the sample client.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "clients/sample/client.h"
#include "clients/sample/models.h"
#include "internal/core/masking/masking.h"
#include "internal/httpx/limit_test.h"

namespace clients::sample {
namespace {

// One request as the loopback server received it. For a multipart request, body also holds each
// parsed part as a text line after the raw body text, so tests can compare an upload as a plain
// string.
struct Seen {
  std::string method, target, body;
  httplib::Headers headers;
  std::string Header(const std::string& k) const {
    auto it = headers.find(k);
    return it == headers.end() ? "<none>" : it->second;
  }
};

// The canned answer of the test server. Leaving type and body both empty sends no content at all,
// as the 204 case needs; an empty body with a type set still sends the type.
struct Reply {
  int status = 200;
  std::string type = "application/json";
  std::string body;
};

// An HTTP server on the loopback interface that records requests and answers each with the current
// Reply. The handler runs on httplib's own threads while the test thread calls Set, seen and last,
// so mu_ guards both seen_ and reply_.
class Server {
 public:
  // Binds before the listening thread starts, so port_ is final and URL() can be used as soon as
  // the constructor returns. The handler captures this, so the object must stay where it was
  // built.
  Server() {
    svr_.set_keep_alive_max_count(1);  // one request per connection: quick teardown
    // The system picks a free port, which lets several servers live at once, as the memory test at
    // the end needs, and keeps parallel test runs from colliding.
    port_ = svr_.bind_to_any_port("127.0.0.1");
    auto h = [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> l(mu_);
      std::string body = req.body;
      // Each part becomes "field|filename|type|content" and a line end; the upload test expects
      // "zip_file|upload.zip|application/octet-stream|..." in this form.
      for (const auto& [field, f] : req.files)  // multipart parts arrive parsed
        body += field + "|" + f.filename + "|" + f.content_type + "|" + f.content + "\n";
      seen_.push_back({req.method, req.target, body, req.headers});
      // The reply is copied under the same lock that recorded the request, so a Set from the test
      // thread falls wholly before or after one exchange.
      Reply r = reply_;
      res.status = r.status;
      if (!r.body.empty() || !r.type.empty()) res.set_content(r.body, r.type.c_str());
    };
    // The pattern takes any path, so tests check the target themselves. GET, POST and PUT are the
    // methods registered; a test of an operation with another method needs a line added here.
    svr_.Get(".*", h);
    svr_.Post(".*", h);
    svr_.Put(".*", h);
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    // Waits at most about a second (500 tries of 2 ms) for the listen loop to come up. Without the
    // wait, a very short test could reach stop() before there is a running loop to stop, and the
    // join would then wait on it.
    for (int i = 0; i < 500 && !svr_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // stop() makes listen_after_bind return, which lets the join finish. Both must happen before the
  // members go: the thread uses svr_ and the handler uses the members below it, and destroying a
  // std::thread that is still joinable terminates the program.
  ~Server() {
    svr_.stop();
    thread_.join();
  }
  // The reply stays in force for all later requests until the next call, so a test that sends
  // several requests in a row sets it once.
  void Set(Reply r) {
    std::lock_guard<std::mutex> l(mu_);
    reply_ = std::move(r);
  }
  // Returns a copy made under the lock, so the caller can go on reading while further requests
  // arrive.
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> l(mu_);
    return seen_;
  }
  // Goes through seen(), which takes mu_ itself; the mutex is not recursive, so this must not be
  // called with mu_ held. With no request recorded it gives an empty Seen rather than reading the
  // back of an empty vector.
  Seen last() {
    auto s = seen();
    return s.empty() ? Seen{} : s.back();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  // Grows for the life of the server and is not cleared by Set. Tests that must prove nothing was
  // sent compare its size before and after, or expect it empty.
  std::vector<Seen> seen_;
  Reply reply_;
};

// Gives each test its own server, configuration and client. Tests change cfg after the client is
// built, for example by setting Debug or OperationServers, and rely on the client seeing the
// change through the shared configuration.
class CallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg = NewConfiguration();
    // Replaces the default server list, so index 0 is the loopback server. Tests that push a
    // second server reach it as index 1.
    cfg->Servers = {ServerConfiguration{server.URL(), "", {}}};
    client = NewAPIClient(cfg);
  }
  // The log sink belongs to the runtime, not to the fixture, and tests install lambdas that hold
  // references to their local vectors. Those vectors are gone by now, so the sink must be reset
  // before another test can log.
  void TearDown() override { runtime::SetLogSink({}); }
  core::Context ctx = core::Context::Background();
  // Declared ahead of cfg and client, so it is destroyed after them and the server outlives the
  // client that talks to it.
  Server server;
  std::shared_ptr<Configuration> cfg;
  std::shared_ptr<APIClient> client;
};

// A small pet that decodes, for tests where the content hardly matters. Its born value has no zone
// on purpose: decoding it also exercises the reading of such times as UTC.
const char* kPet = R"({"name":"rex","photoUrls":[],"chatId":null,"born":"2024-05-01T12:30:00"})";

TEST_F(CallTest, DefaultsAndHeadersOfAPlainList) {
  server.Set({200, "application/json", std::string("[") + kPet + "]"});
  auto r = client->PetsAPI->ListPets(ctx).Execute();
  ASSERT_TRUE(r) << r.error().Text();
  Seen s = server.last();
  EXPECT_EQ(s.method, "GET");
  // No setter was called, so these four pairs are the operation's defaults. They are sent in key
  // order, which makes the whole target comparable as one string.
  EXPECT_EQ(s.target, "/pets?active=false&page=1&per_page=10&status=available");
  EXPECT_EQ(s.Header("Accept"), "application/json");
  EXPECT_EQ(s.Header("Content-Type"), "<none>");
  EXPECT_EQ(s.Header("User-Agent"), runtime::kDefaultUserAgent);
  EXPECT_EQ(s.Header("x-user-override"), "<none>");
  ASSERT_TRUE(r->Data);
  // The zone-less time stamp reads as UTC.
  EXPECT_EQ(r->Data->at(0).GetBorn().Format(), "2024-05-01T12:30:00Z");
  EXPECT_EQ(r->Http.status, 200);
}

// A list of scalar unions sends each element as the member it holds; an
// element holding none adds nothing.
TEST_F(CallTest, UnionListParametersSendTheMemberHeld) {
  server.Set({200, "application/json", "[]"});
  // Builds a union with any mix of its members set, including none or several, which are the odd
  // cases the list below needs.
  auto kind = [](std::optional<PetStatus> st, std::optional<int32_t> n, std::optional<std::string> s) {
    PetKind k;
    k.PetStatus = st;
    k.Int32 = n;
    k.String = s;
    return k;
  };
  // Five elements give four kind pairs: sold, 7, "a b" as a+b, nothing for the empty union, and
  // pending for the last one, where the status is taken ahead of the number and the text. They
  // keep the list's order.
  auto r = client->PetsAPI->ListPets(ctx)
               .Kind({kind(PETSTATUS_SOLD, std::nullopt, std::nullopt), kind(std::nullopt, 7, std::nullopt),
                      kind(std::nullopt, std::nullopt, "a b"), kind(std::nullopt, std::nullopt, std::nullopt),
                      kind(PETSTATUS_PENDING, 3, "first member wins")})
               .Execute();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(server.last().target,
            "/pets?active=false&kind=sold&kind=7&kind=a+b&kind=pending&page=1&per_page=10&status=available");
}

TEST_F(CallTest, SetParametersAreEncodedSortedAndRepeated) {
  server.Set({200, "application/json", "[]"});
  // The setters run in a different order from the expected query, which shows the sorting. The
  // ratio is a float that must print as 0.05, not as the longer digits it has once widened to
  // double.
  auto b = client->PetsAPI->ListPets(ctx).Page(2).Search("a b&c").Select_({"x", "y"}).Ratio(0.05f);
  auto unchanged = b;
  auto r = b.Since(*runtime::Time::Parse("2024-03-03T10:00:00.5Z")).Active(true).XUserOverride("u1").Execute();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_FALSE(unchanged.since);  // setters return changed copies
  Seen s = server.last();
  // Keys are sorted, while the two select values keep the order they were given in. In values a
  // space becomes +, & becomes %26 and each colon becomes %3A, so the text "a b&c" cannot be taken
  // for two parameters.
  EXPECT_EQ(s.target,
            "/pets?active=true&page=2&per_page=10&ratio=0.05&search=a+b%26c&select=x&select=y&"
            "since=2024-03-03T10%3A00%3A00.5Z&status=available");
  EXPECT_EQ(s.Header("x-user-override"), "u1");
  // A header set to the empty text is still sent (seen in the dump: the
  // test server drops empty header values).
  std::vector<std::string> logged;
  runtime::SetLogSink([&](const std::string& e) { logged.push_back(e); });
  cfg->Debug = true;
  ASSERT_TRUE(client->PetsAPI->ListPets(ctx).XUserOverride("").Execute());
  ASSERT_FALSE(logged.empty());
  // The first entry is the request dump. Finding the name directly followed by an empty value and
  // a line end proves the header was written, and shows the canonical spelling used in the dump.
  EXPECT_NE(logged[0].find("\r\nX-User-Override: \r\n"), std::string::npos) << logged[0];
  ASSERT_TRUE(r->Data);
  EXPECT_TRUE(r->Data->empty());
}

TEST_F(CallTest, PathParametersAreEscapedAndCheckedFirst) {
  server.Set({200, "application/json", kPet});
  ASSERT_TRUE(client->PetsAPI->GetPet(ctx, "a/b c").Execute());
  // The slash must be escaped or the id would split into two path segments. A space becomes %20
  // here, unlike the + used in queries, since a + in a path is a literal plus; the next case shows
  // that +, : and @ pass unchanged.
  EXPECT_EQ(server.last().target, "/pets/a%2Fb%20c");
  ASSERT_TRUE(client->PetsAPI->GetPet(ctx, "a+b:c@d").Execute());
  EXPECT_EQ(server.last().target, "/pets/a+b:c@d");
  // Taken after the two good requests, so the equal size at the end of the test proves that the
  // rejected ids never reached the server.
  size_t before = server.seen().size();
  struct Case {
    const char* id;
    const char* err;
  } cases[] = {
      {"", "petId is required and must be specified"},
      {".", "petId must not be \".\": it would change the request path"},
      {"..", "petId must not be \"..\": it would change the request path"},
  };
  // An empty id would leave the segment blank, and "." or ".." would be resolved away as dot
  // segments, so that another path is requested. Such failures come before any exchange and are
  // therefore not a GenericOpenAPIError, which would carry a reply.
  for (const auto& c : cases) {
    auto r = client->PetsAPI->GetPet(ctx, c.id).Execute();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.err);
    EXPECT_EQ(r.error().As<GenericOpenAPIError>(), nullptr);
  }
  EXPECT_EQ(server.seen().size(), before);
}

TEST_F(CallTest, RequiredAndMinimumLengthChecksSendNothing) {
  std::vector<std::string> logged;
  cfg->Debug = true;
  // With Debug on, a request that got as far as being sent would be dumped here, so the empty log
  // at the end backs up the empty server record.
  runtime::SetLogSink([&](const std::string& e) { logged.push_back(e); });
  auto r1 = client->PetsAPI->CreatePet(ctx).Execute();
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().Text(), "pet is required and must be specified");
  auto r2 = client->PetsAPI->Search(ctx).Execute();
  EXPECT_EQ(r2.error().Text(), "keyword is required and must be specified");
  // A keyword set to the empty text counts as given, so it passes the required check and fails the
  // length check instead. The two calls together keep those messages apart.
  auto r3 = client->PetsAPI->Search(ctx).Keyword("").Execute();
  EXPECT_EQ(r3.error().Text(), "keyword must have at least 1 elements");
  EXPECT_TRUE(server.seen().empty());
  EXPECT_TRUE(logged.empty());
}

TEST_F(CallTest, BodiesOptionalNullAndRequired) {
  server.Set({204, "", ""});
  auto r = client->PetsAPI->UpdatePet(ctx, "p1").Execute();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(server.last().method, "PUT");
  // An optional body that was not set is still sent, as JSON null with a line end and the JSON
  // content type, rather than as an empty body.
  EXPECT_EQ(server.last().body, "null\n");
  EXPECT_EQ(server.last().Header("Content-Type"), "application/json");

  // The charset parameter after the media type must not keep the reply from being read as JSON.
  server.Set({201, "application/json; charset=utf-8", kPet});
  Pet p = NewPet("a<b>&c", {}, std::nullopt);
  auto c = client->PetsAPI->CreatePet(ctx).Pet(p).Execute();
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(server.last().body,
            "{\"chatId\":null,\"name\":\"a\\u003cb\\u003e\\u0026c\",\"nickname\":\"rex\",\"photoUrls\":[],"
            "\"vaccinated\":false}\n");
  EXPECT_EQ(c->Data->GetName(), "rex");
}

// A reply that took effect but does not decode says so, naming what it made
// when it can; other operations keep the decoder's message alone.
TEST_F(CallTest, DecodeFailureNoteSaysWhatMayHaveHappened) {
  // The create flag picks AdoptPet, whose failures carry the note, or GetPet, whose failures do
  // not. In the cases a text name is quoted in the note, a control character in it stays escaped,
  // and a name that is a number, or a body that is no object, leaves the note without one.
  struct Case {
    const char* name;
    bool create;
    std::string body;
    std::string error;
  } cases[] = {
      {"named", true, R"({"name":"rex","photoUrls":[],"chatId":null,"status":"lost"})",
       "lost is not a valid PetStatus; the pet may have been adopted (name \"rex\")"},
      {"id escaped", true, R"({"name":"a\u001b[1m","photoUrls":[],"chatId":null,"status":"lost"})",
       "lost is not a valid PetStatus; the pet may have been adopted (name \"a\\u001b[1m\")"},
      {"no text id", true, R"({"name":5,"photoUrls":[],"chatId":null})",
       "json: cannot unmarshal number 5 into field Pet.name of type string; the pet may have been adopted"},
      {"not an object", true, "[1]",
       "json: cannot unmarshal array into value of type Pet; the pet may have been adopted"},
      {"other operation", false, R"({"name":"rex","photoUrls":[],"chatId":null,"status":"lost"})",
       "lost is not a valid PetStatus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.Set({200, "application/json", c.body});
    auto r = c.create ? client->PetsAPI->AdoptPet(ctx).Execute() : client->PetsAPI->GetPet(ctx, "p1").Execute();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.error);
    const auto* e = r.error().As<runtime::GenericOpenAPIError>();
    ASSERT_NE(e, nullptr);
    // The reply's body stays available unaltered even though decoding failed, so a caller can
    // still look for what was made.
    EXPECT_EQ(e->Body(), c.body);
  }
}

// A reply that does not decode is shown with what it holds of the reply
// (values, keys, bytes) masked as the service's words, and the program's
// diagnosis around them shown as written.
TEST_F(CallTest, AnUndecodableReplysValuesAreMaskedAndItsDiagnosisIsNot) {
  // Placed in turn as an enum value, a map key, a time and the name quoted in the note, so that
  // each route from reply to error text is covered.
  const std::string pw = "Bearer Hunter2-Secret";
  struct Case {
    const char* name;
    bool adopt;
    std::string body;
    std::string own;  // the program's words, shown whole
  } cases[] = {
      {"unknown enum value", false, R"({"name":"a","photoUrls":[],"chatId":null,"status":")" + pw + R"("})",
       " is not a valid PetStatus"},
      {"enum value in a nested record", false,
       R"({"name":"a","photoUrls":[],"chatId":null,"owner":{"pet":{"name":"b","photoUrls":[],"chatId":null,"status":")" +
           pw + R"("}}})",
       " is not a valid PetStatus"},
      {"wrong type under a reply's key", false,
       R"({"name":"a","photoUrls":[],"chatId":null,"attrs":{")" + pw + R"(":5}})",
       "json: cannot unmarshal number 5 into field Pet."},
      {"bad time", false, R"({"name":"a","photoUrls":[],"chatId":null,"born":")" + pw + R"("})",
       "\" as RFC 3339: invalid format"},
      {"the note's id", true, R"({"name":")" + pw + R"(","photoUrls":[],"chatId":null,"status":"lost"})",
       "lost is not a valid PetStatus; the pet may have been adopted (name \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.Set({200, "application/json", c.body});
    auto r = c.adopt ? client->PetsAPI->AdoptPet(ctx).Execute() : client->PetsAPI->GetPet(ctx, "p1").Execute();
    ASSERT_FALSE(r);
    const auto* e = r.error().As<runtime::GenericOpenAPIError>();
    ASSERT_NE(e, nullptr);
    const core::ErrorParts parts = e->Parts();
    // The parts joined together must equal the plain error text, so splitting a message for
    // masking neither loses nor adds words.
    EXPECT_EQ(core::JoinParts(parts), r.error().Text());
    // Checks first that the unmasked text does hold the value. Without this, the masking check
    // below would pass for a message that never quoted the reply.
    ASSERT_NE(r.error().Text().find("Hunter2-Secret"), std::string::npos) << r.error().Text();
    const std::string shown = core::MaskErrorParts(parts, 4096);
    EXPECT_EQ(shown.find("Hunter2-Secret"), std::string::npos) << shown;
    EXPECT_NE(shown.find(c.own), std::string::npos) << shown;
  }
}

TEST_F(CallTest, MultipartUploadReadsAndClosesTheFile) {
  std::string path = ::testing::TempDir() + "/upload.zip";
  {
    // The stream is a temporary that ends with this statement, so the bytes are flushed and the
    // file closed before Open reads it.
    std::ofstream(path, std::ios::binary) << "PK\x03\x04zip";
  }
  auto f = runtime::UploadFile::Open(path);
  ASSERT_TRUE(f);
  server.Set({200, "application/json", R"({"ok":true})"});
  auto r = client->PetsAPI->UploadPet(ctx).ZipFile(*f).Execute();
  ASSERT_TRUE(r) << r.error().Text();
  Seen s = server.last();
  // The boundary differs between requests, so only the start of the header is compared.
  EXPECT_EQ(s.Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
  // The part carries the file's base name without its directory, and the general binary type even
  // though the name ends in .zip.
  EXPECT_EQ(s.body, "zip_file|upload.zip|application/octet-stream|PK\x03\x04zip\n");
  EXPECT_FALSE((*f)->ReadAllAndClose());  // the operation closed it
  EXPECT_EQ(r->Data->at("ok").Dump(), "true");
  EXPECT_EQ(client->PetsAPI->UploadPet(ctx).Execute().error().Text(), "zipFile is required and must be specified");
  std::remove(path.c_str());
}

TEST_F(CallTest, DecodeTargets) {
  server.Set({200, "text/html", "<p>hi</p>"});
  // One HTML reply is read by two operations: a text result takes the body as it is, whatever its
  // type, while a model needs a type it can decode and fails with "undefined response type",
  // keeping the body in the error.
  auto text = client->PetsAPI->GetPetText(ctx, "p").Execute();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text->Data, "<p>hi</p>");
  auto model = client->PetsAPI->GetPet(ctx, "p").Execute();
  ASSERT_FALSE(model);
  EXPECT_EQ(model.error().Text(), "undefined response type");
  ASSERT_NE(model.error().As<GenericOpenAPIError>(), nullptr);
  EXPECT_EQ(model.error().As<core::BodyCarrier>()->Body(), "<p>hi</p>");

  // The body is built from a character pointer and so ends at the zero byte: five bytes are sent,
  // and the read below expects five.
  server.Set({200, "application/octet-stream", "bytes\x00here"});
  auto file = client->PetsAPI->DownloadPet(ctx, "p").Execute();
  ASSERT_TRUE(file) << file.error().Text();
  EXPECT_NE(file->Data->Path.find("HttpClientFile"), std::string::npos);
  char buf[16] = {};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, file->Data->File.get()), 5u);
  // The download is still on disk after the call, under a generated name, so the test removes it
  // by the path the result gives.
  std::remove(file->Data->Path.c_str());

  // An empty body under a success status is no error: the call succeeds and Data is left unset,
  // which callers must check before reading it.
  server.Set({200, "application/json", ""});
  auto empty = client->PetsAPI->GetPet(ctx, "p").Execute();
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->Data);

  // A type with the +json ending is decoded as JSON; the complaint about the number in name shows
  // that the decoder did run.
  server.Set({200, "application/problem+json", R"({"name":5,"photoUrls":[],"chatId":null})"});
  auto bad = client->PetsAPI->GetPet(ctx, "p").Execute();
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().Text(), "json: cannot unmarshal number 5 into field Pet.name of type string");

  // The kind value decides which member of the shape is filled, here Circle.
  server.Set({200, "application/json", R"({"kind":"circle","radius":1.5})"});
  auto shape = client->PetsAPI->GetShape(ctx, "s").Execute();
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->Data->Circle->GetRadius(), 1.5);
}

TEST_F(CallTest, ErrorRepliesCarryStatusBodyAndModel) {
  server.Set({404, "application/json", R"({"detail":"missing"})"});
  auto r = client->PetsAPI->GetPet(ctx, "p").Execute();
  ASSERT_FALSE(r);
  const auto* e = r.error().As<GenericOpenAPIError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Error(), "404 Not Found");
  EXPECT_EQ(e->Body(), R"({"detail":"missing"})");
  // No model is declared for 404 in this operation, so the error holds the status and the raw body
  // while Model() stays empty.
  EXPECT_EQ(e->StatusCode(), 404);
  EXPECT_FALSE(e->Model().has_value());

  server.Set(
      {422, "application/json",
       R"({"detail":[{"loc":["body","name"],"msg":"Field required","type":"missing"},{"loc":["query",0],"msg":"bad","type":"t"}]})"});
  auto v = client->PetsAPI->ListPets(ctx).Execute();
  ASSERT_FALSE(v);
  e = v.error().As<GenericOpenAPIError>();
  // Each validation entry prints as its location in brackets, then message and type, all in
  // braces. A location may mix texts and numbers: ["query",0] prints as [query 0].
  EXPECT_EQ(e->Error(), "422 Unprocessable Entity  ([{[body name] Field required missing} {[query 0] bad t}])");
  ASSERT_NE(e->ModelAs<HTTPValidationError>(), nullptr);
  EXPECT_EQ(e->ModelAs<HTTPValidationError>()->GetDetail().size(), 2u);

  server.Set({422, "application/json", R"({"detail":[]})"});
  EXPECT_EQ(client->PetsAPI->ListPets(ctx).Execute().error().Text(), "422 Unprocessable Entity  ([])");

  // An XML validation reply decodes like a JSON one.
  server.Set({422, "application/xml",
              "<HTTPValidationError><detail><loc>body</loc><loc>name</loc><msg>Field required</msg>"
              "<type>missing</type></detail></HTTPValidationError>"});
  EXPECT_EQ(client->PetsAPI->ListPets(ctx).Execute().error().Text(),
            "422 Unprocessable Entity  ([{[body name] Field required missing}])");

  // A body that cannot be decoded does not replace the status. The reason is added after a colon,
  // and the body is kept with no model.
  server.Set({422, "text/html", "<html>"});
  auto h = client->PetsAPI->ListPets(ctx).Execute();
  e = h.error().As<GenericOpenAPIError>();
  EXPECT_EQ(e->Error(), "422 Unprocessable Entity: undefined response type");
  EXPECT_EQ(e->Body(), "<html>");
  EXPECT_FALSE(e->Model().has_value());

  // A declared error body becomes the model; one that does not decode keeps
  // the status in front of the decoder's message.
  server.Set({409, "application/json", R"({"name":"cat","photoUrls":[],"chatId":"c"})"});
  auto c = client->PetsAPI->GetPet(ctx, "p").Execute();
  e = c.error().As<GenericOpenAPIError>();
  EXPECT_EQ(e->Error(), "409 Conflict");
  ASSERT_NE(e->ModelAs<Pet>(), nullptr);
  EXPECT_EQ(e->ModelAs<Pet>()->GetName(), "cat");
  // An empty body under a status that declares a model still gives a model, unlike the "{}" case
  // below, which is decoded and fails on the missing name.
  server.Set({409, "application/json", ""});
  c = client->PetsAPI->GetPet(ctx, "p").Execute();
  ASSERT_NE(c.error().As<GenericOpenAPIError>()->ModelAs<Pet>(), nullptr);
  for (auto [ct, body, text] :
       {std::tuple{"application/json", "{}", "409 Conflict: no value given for required property name"},
        std::tuple{"text/plain", "cat", "409 Conflict: undefined response type"}}) {
    server.Set({409, ct, body});
    c = client->PetsAPI->GetPet(ctx, "p").Execute();
    e = c.error().As<GenericOpenAPIError>();
    EXPECT_EQ(e->Error(), text);
    EXPECT_EQ(e->StatusCode(), 409);
    EXPECT_FALSE(e->Model().has_value());
  }

  // No validation-error reply declared: the status text only.
  server.Set({422, "application/json", R"({"detail":[]})"});
  EXPECT_EQ(client->PetsAPI->GetPet(ctx, "p").Execute().error().Text(), "422 Unprocessable Entity");
}

TEST_F(CallTest, DebugDumpsMaskSecrets) {
  std::vector<std::string> logged;
  runtime::SetLogSink([&](const std::string& e) { logged.push_back(e); });
  cfg->Debug = true;
  // Set in lower case on purpose: masking has to find the header whatever the spelling, and the
  // dump shows it as Authorization.
  cfg->AddDefaultHeader("authorization", "Bearer sekrit");
  server.Set({201, "application/json", R"({"name":"n","photoUrls":[],"chatId":null,"extra":{"token":"t0k"}})"});
  Pet p = NewPet("n", {}, std::nullopt);
  // One secret key sits at the top and one a level down, so the masking must go through nested
  // objects and match both password and privateKey.
  p.SetExtra(runtime::Any(nlohmann::json::parse(R"({"password":"hunter2","deep":{"privateKey":"k"}})")));
  ASSERT_TRUE(client->PetsAPI->CreatePet(ctx).Pet(p).Execute());
  // One dump for the request and one for the reply, in that order, which the indexes below depend
  // on.
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0].rfind("POST /pets HTTP/1.1\r\nHost: 127.0.0.1:", 0), 0u) << logged[0];
  EXPECT_NE(logged[0].find("Authorization: [REDACTED]"), std::string::npos);
  EXPECT_EQ(logged[0].find("sekrit"), std::string::npos);
  EXPECT_EQ(logged[0].find("hunter2"), std::string::npos);
  EXPECT_NE(logged[0].find(R"("password":"[REDACTED]")"), std::string::npos);
  EXPECT_NE(logged[0].find(R"("privateKey":"[REDACTED]")"), std::string::npos);
  EXPECT_EQ(logged[1].rfind("HTTP/1.1 201 Created\r\n", 0), 0u) << logged[1];
  EXPECT_EQ(logged[1].find("t0k"), std::string::npos);
  EXPECT_EQ(server.last().Header("Authorization"), "Bearer sekrit");  // the request itself is unchanged
}

TEST_F(CallTest, ContextSteersServers) {
  server.Set({200, "application/json", kPet});
  cfg->Servers.push_back(ServerConfiguration{
      "http://{host}:{port}", "", {{"host", {"", "127.0.0.1", {}}}, {"port", {"", "1", {"1", "2"}}}}});
  // Each context holds one wrong setting. The range in the index message is the last valid index,
  // not the count: two servers give "out of range 1". Values of the wrong type are reported, not
  // ignored.
  struct Case {
    core::Context c;
    const char* err;
  } cases[] = {
      {runtime::WithContextValue(ctx, ContextServerIndex, 5), "index 5 out of range 1"},
      {runtime::WithContextValue(ctx, ContextServerIndex, std::string("1")), "Invalid type string should be int"},
      {runtime::WithContextValue(ctx, ContextOperationServerIndices, 1), "Invalid type int should be map[string]int"},
      {runtime::WithContextValue(runtime::WithContextValue(ctx, ContextServerIndex, 1), ContextServerVariables,
                                 std::map<std::string, std::string>{{"port", "3"}}),
       "the variable port in the server URL has invalid value 3. Must be [1 2]"},
      {runtime::WithContextValue(ctx, ContextOperationServerVariables, std::string("x")),
       "ctx value of ContextOperationServerVariables has invalid type string should be map[string]map[string]string"},
  };
  for (const auto& c : cases) {
    auto r = client->PetsAPI->GetPet(c.c, "p").Execute();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Text(), c.err);
    // Failures in choosing a server come as GenericOpenAPIError though nothing was sent, unlike
    // the checks on path parameters.
    EXPECT_NE(r.error().As<GenericOpenAPIError>(), nullptr);
  }
  // A null context is accepted and means no overrides, so the first server is used.
  auto url = cfg->ServerURLWithContext(nullptr, "PetsAPIService.GetPet");
  EXPECT_EQ(*url, server.URL());
  // The map names one operation, so GetPet goes to server 1 while ListPets, which has no entry,
  // stays on server 0.
  auto per_op = runtime::WithContextValue(ctx, ContextOperationServerIndices,
                                          std::map<std::string, int>{{"PetsAPIService.GetPet", 1}});
  EXPECT_EQ(*cfg->ServerURLWithContext(&per_op, "PetsAPIService.GetPet"), "http://127.0.0.1:1");
  EXPECT_EQ(*cfg->ServerURLWithContext(&per_op, "PetsAPIService.ListPets"), server.URL());
  // An empty list for an operation does not fall back to the general servers. Index 0 is checked
  // against a last index of -1, hence the message.
  cfg->OperationServers["PetsAPIService.GetPet"] = {};
  EXPECT_EQ(client->PetsAPI->GetPet(ctx, "p").Execute().error().Text(), "index 0 out of range -1");

  auto defaults = NewConfiguration();
  EXPECT_EQ(defaults->Servers.size(), 1u);
  EXPECT_EQ(defaults->Servers[0].Description, "No description provided");
  EXPECT_EQ(*defaults->ServerURLWithContext(&ctx, "x"), "");
}

TEST_F(CallTest, TwinSendsTheSameRequestUnderItsOwnOperationKey) {
  server.Set({200, "application/json", kPet});
  // The id holds a slash, so the comparison of targets below also covers escaping: both calls must
  // build the same path although their operation keys differ.
  ApiGetPet_0Request twin = client->PetsAPI->GetPet_1(ctx, "a/b");
  ASSERT_TRUE(twin.Execute());
  Seen s = server.last();
  ASSERT_TRUE(client->PetsAPI->GetPet(ctx, "a/b").Execute());
  EXPECT_EQ(server.last().target, s.target);
  // Servers configured for the twin's key move only the twin.
  cfg->OperationServers["PetsAPIService.GetPet_1"] = {};
  EXPECT_EQ(client->PetsAPI->GetPet_1(ctx, "p").Execute().error().Text(), "index 0 out of range -1");
  EXPECT_TRUE(client->PetsAPI->GetPet(ctx, "p").Execute());
}

TEST(ParamEncoding, StylesAndCollectionFormats) {
  using runtime::CollectionFormat;
  using runtime::ParamStyle;
  std::vector<std::string> ab{"a", "b"};
  std::map<std::string, std::string> m{{"x", "1 2"}, {"y", "z"}};
  struct Case {
    std::string name;
    std::function<void(runtime::QueryValues&)> add;
    std::string query;
  };
  // In the expected texts brackets in keys stay literal while values are escaped, so the commas of
  // a csv list become %2C. An absent optional is written as the word null, not dropped. With csv,
  // an empty first value is not joined to: the new value becomes a second pair, k=&k=v.
  std::vector<Case> cases = {
      {"multi list", [&](auto& q) { runtime::AddParam(q, "select", ab); }, "select=a&select=b"},
      {"deepObject list", [&](auto& q) { runtime::AddParam(q, "select", ab, ParamStyle::DeepObject); },
       "select[0]=a&select[1]=b"},
      {"map", [&](auto& q) { runtime::AddParam(q, "f", m); }, "f[x]=1+2&f[y]=z"},
      {"deepObject map", [&](auto& q) { runtime::AddParam(q, "f", m, ParamStyle::DeepObject); }, "f[x]=1+2&f[y]=z"},
      {"csv list",
       [&](auto& q) {
         runtime::AddParam(q, "ids", std::vector<int32_t>{1, 2, 3}, ParamStyle::Form, CollectionFormat::Csv);
       },
       "ids=1%2C2%2C3"},
      {"csv after empty first value",
       [&](auto& q) {
         q["k"].push_back("");
         runtime::AddParam(q, "k", std::string("v"), ParamStyle::Form, CollectionFormat::Csv);
       },
       "k=&k=v"},
      {"absent value", [&](auto& q) { runtime::AddParam(q, "o", std::optional<float>{}); }, "o=null"},
      {"scalars",
       [&](auto& q) {
         runtime::AddParam(q, "b", true);
         runtime::AddParam(q, "f", 0.05f);
       },
       "b=true&f=0.05"},
  };
  for (const auto& c : cases) {
    runtime::QueryValues q;
    c.add(q);
    EXPECT_EQ(runtime::EncodeQuery(q, true), c.query) << c.name;
  }
  std::map<std::string, std::string> headers;
  // For headers a second value replaces the first, where query parameters would collect both.
  runtime::AddParamText(headers, "X-A", "1");
  runtime::AddParamText(headers, "X-A", "2");
  EXPECT_EQ(headers["X-A"], "2");

  // Header names that differ in case are kept apart, each sent once.
  runtime::Configuration cfg;
  auto req = runtime::PrepareRequest(cfg, "http://h/x", "GET", std::nullopt,
                                     {{"Accept", "application/json"}, {"accept", "text/csv"}}, {}, {}, {});
  ASSERT_TRUE(req);
  std::vector<std::pair<std::string, std::string>> accepts;
  // The request carries other headers too, so just the two spellings are picked out, in the order
  // they are held.
  for (const auto& e : req->headers.entries())
    if (e.first == "Accept" || e.first == "accept") accepts.push_back(e);
  EXPECT_EQ(accepts,
            (std::vector<std::pair<std::string, std::string>>{{"Accept", "application/json"}, {"accept", "text/csv"}}));
}

}  // namespace
}  // namespace clients::sample

namespace clients::sample {
namespace {

TEST_F(CallTest, XmlRepliesDecodeIntoModels) {
  // Covers the ways XML text turns into typed fields: blanks around 42 are trimmed, 2.5 and true
  // become number and bool, repeated photoUrls elements form a list, and an empty photoUrls
  // element gives an empty list.
  const std::string pet =
      "<?xml version=\"1.0\"?><Pet><name>rex</name><id> 42 </id><weight>2.5</weight><vaccinated>true</vaccinated>"
      "<photoUrls>a</photoUrls><photoUrls>b</photoUrls><chatId>c1</chatId><born>2024-05-01T12:30:00</born>"
      "<owner><name>ann</name></owner><friends><name>fido</name><photoUrls/><chatId/></friends></Pet>";
  for (const char* type : {"application/xml", "text/xml; charset=utf-8"}) {
    server.Set({200, type, pet});
    auto r = client->PetsAPI->GetPet(ctx, "p").Execute();
    ASSERT_TRUE(r) << type << ": " << r.error().Text();
    const Pet& p = *r->Data;
    EXPECT_EQ(p.GetName(), "rex");
    EXPECT_EQ(p.GetId(), 42);
    EXPECT_EQ(p.GetWeight(), 2.5f);
    EXPECT_TRUE(p.GetVaccinated());
    EXPECT_EQ(p.GetPhotoUrls(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(p.GetOwner().GetName(), "ann");
    ASSERT_EQ(p.GetFriends().size(), 1u);  // one element still makes a list
    EXPECT_EQ(p.GetFriends()[0].GetName(), "fido");
    EXPECT_TRUE(p.GetFriends()[0].GetPhotoUrls().empty());
  }

  // Here want is a fragment looked for in the error text, not the whole message, so offsets and
  // wording may change around it.
  struct Bad {
    const char* body;
    const char* want;
  };
  // The first body has a mismatched end tag and fails in the XML reader. The other two are well
  // formed but their id is no whole number; "4x" shows that leading digits are not enough. In each
  // case the error keeps the XML as sent.
  for (const Bad& b : {Bad{"<Pet><name>rex</Pet>", "XML at offset"},
                       Bad{"<Pet><name>rex</name><id>forty</id><photoUrls/><chatId/></Pet>", "int64"},
                       Bad{"<Pet><name>rex</name><id>4x</id><photoUrls/><chatId/></Pet>", "int64"}}) {
    server.Set({200, "application/xml", b.body});
    auto r = client->PetsAPI->GetPet(ctx, "p").Execute();
    ASSERT_FALSE(r) << b.body;
    EXPECT_NE(r.error().Text().find(b.want), std::string::npos) << r.error().Text();
    EXPECT_EQ(r.error().As<core::BodyCarrier>()->Body(), b.body);
  }

  // A type that names both takes the XML path.
  server.Set({200, "application/xml+json", "<Pet><name>x</name><photoUrls/><chatId/></Pet>"});
  auto both = client->PetsAPI->GetPet(ctx, "p").Execute();
  ASSERT_TRUE(both) << both.error().Text();
  EXPECT_EQ(both->Data->GetName(), "x");
}

TEST_F(CallTest, XmlContentTypeSendsAnXmlBody) {
  // Kept static along with kOp, which stores a pointer to this array and its length of 1; the two
  // must be changed together.
  static const runtime::ParamSpec kParams[] = {{"pet", "pet", runtime::ParamIn::Body, true, nullptr, 0}};
  static const runtime::OpSpec kOp{
      "POST", "/pets", "PetsAPIService.CreatePet", kParams, 1, "application/xml", "application/xml", false, nullptr,
      0,      true};
  server.Set({201, "application/xml", "<Pet><name>rex</name><photoUrls>a</photoUrls><chatId/></Pet>"});
  // Fills a Call by hand and runs it through Execute with a spec built here, since the point is an
  // operation whose body type is XML.
  runtime::Call call(ctx);
  call.Body(std::optional<Pet>(NewPet("rex", {"a"}, std::nullopt)));
  auto r = runtime::Execute<Pet>(*cfg, kOp, call);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Data->GetPhotoUrls(), std::vector<std::string>{"a"});
  EXPECT_EQ(server.last().Header("Content-Type"), "application/xml");
  // The null chatId writes no element, though the JSON form of the same pet sends it as null. The
  // nickname and vaccinated defaults are written as usual.
  EXPECT_EQ(server.last().body,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Pet><name>rex</name><nickname>rex</nickname>"
            "<photoUrls>a</photoUrls><vaccinated>false</vaccinated></Pet>");
}

TEST(XmlBody, ModelsEncodeUnderTheirTypeName) {
  // XML is made from the model's JSON text, so the two steps are tested in the order the encoder
  // needs them; the name passed to JsonToXml becomes the root element.
  auto json = runtime::Marshal(NewPet("rex", {"a", "b"}, std::nullopt));
  ASSERT_TRUE(json);
  auto xml = runtime::JsonToXml(*json, "Pet");
  ASSERT_TRUE(xml) << xml.error().Text();
  EXPECT_NE(xml->find("<Pet><name>rex</name>"), std::string::npos) << *xml;
  EXPECT_NE(xml->find("<photoUrls>a</photoUrls><photoUrls>b</photoUrls>"), std::string::npos) << *xml;
  EXPECT_EQ(xml->find("chatId"), std::string::npos) << *xml;  // null writes nothing

  // The way back must turn the two photoUrls elements into one array again. The root element is
  // dropped, so photoUrls is found at the top level.
  auto back = runtime::XmlToJson(*xml);
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(nlohmann::json::parse(*back)["photoUrls"], nlohmann::json::parse(R"(["a","b"])"));
  EXPECT_FALSE(runtime::JsonToXml("{bad", "Pet"));
}

}  // namespace
}  // namespace clients::sample

namespace clients::sample {
namespace {

// Repeats open, then writes inner, then repeats close: Nested("[", "]", 2) gives "[[]]", and two
// levels of {"a": around 1 give {"a":{"a":1}}. The full size is reserved first, because callers
// ask for 200000 levels.
std::string Nested(const std::string& open, const std::string& close, int levels, const std::string& inner = "") {
  std::string s;
  s.reserve((open.size() + close.size()) * levels + inner.size());
  for (int i = 0; i < levels; ++i) s += open;
  s += inner;
  for (int i = 0; i < levels; ++i) s += close;
  return s;
}

// Replies built to crash or mislead a reader: each ends in one error that
// keeps the reply's status, and nothing recurses without a bound.
TEST_F(CallTest, HostileRepliesEndInOneError) {
  // Far beyond the 512 levels named in the expected errors, and deep enough that a reader
  // recursing once per level would be likely to exhaust the stack instead of returning an error.
  constexpr int kDeep = 200000;
  enum Op { Get, List, Create };
  struct Case {
    const char* name;
    Op op;
    Reply reply;
    std::string want;  // the whole text, or its start when `prefix`
    bool prefix;
  } cases[] = {
      {"deep JSON", Get, {200, "application/json", Nested("[", "]", kDeep)}, "JSON nesting deeper than 512", true},
      {"deep free value",
       Get,
       {200, "application/json",
        R"({"name":"n","photoUrls":[],"chatId":null,"extra":)" + Nested("{\"a\":", "}", kDeep, "1") + "}"},
       "JSON nesting deeper than 512",
       true},
      {"deep XML", Get, {200, "application/xml", Nested("<a>", "</a>", kDeep)}, "XML nesting deeper than 512", true},
      {"XML where none is declared",
       Create,
       {201, "application/xml", "<Pet><name>x</name></Pet>"},
       "undefined response type",
       false},
      {"deep 422 loc",
       List,
       {422, "application/json", R"({"detail":[{"loc":)" + Nested("[", "]", kDeep) + R"(,"msg":"m","type":"t"}]})"},
       "422 Unprocessable Entity: JSON nesting deeper than 512",
       true},
      {"deep 422 XML",
       List,
       {422, "application/xml", Nested("<detail>", "</detail>", kDeep)},
       "422 Unprocessable Entity: XML nesting deeper than 512",
       true},
      {"422 with a text detail",
       List,
       {422, "application/json", R"({"detail":"Project name already taken"})"},
       "422 Unprocessable Entity: Project name already taken",
       false},
      {"422 with a detail of no known shape",
       List,
       {422, "application/json", R"({"detail":{"why":1}})"},
       "422 Unprocessable Entity: ",
       true},
      {"500 with a body of text", List, {500, "text/plain", "boom"}, "500 Internal Server Error", false},
  };
  for (const auto& c : cases) {
    server.Set(c.reply);
    std::optional<core::Error> err;
    // The operations return results of different types, so a generic lambda takes each one and
    // keeps just its error. If a reply is wrongly accepted, err stays empty and the check after
    // the calls fails with the case's name.
    auto keep = [&](const auto& r) {
      if (!r) err = r.error();
    };
    if (c.op == Get) keep(client->PetsAPI->GetPet(ctx, "p").Execute());
    if (c.op == List) keep(client->PetsAPI->ListPets(ctx).Execute());
    if (c.op == Create) keep(client->PetsAPI->CreatePet(ctx).Pet(NewPet("n", {}, std::nullopt)).Execute());
    ASSERT_TRUE(err) << c.name;
    const auto* e = err->As<GenericOpenAPIError>();
    ASSERT_NE(e, nullptr) << c.name;
    if (c.prefix) {
      EXPECT_TRUE(e->Error().starts_with(c.want)) << c.name << ": " << e->Error();
    } else {
      EXPECT_EQ(e->Error(), c.want) << c.name;
    }
    // Holds for the 200 and 201 replies as well: a failure to decode a success still reports the
    // status it arrived with, and the whole body, however deep.
    EXPECT_EQ(e->StatusCode(), c.reply.status) << c.name;
    EXPECT_EQ(e->Body(), c.reply.body) << c.name;
  }
}

// Only a date-time field takes a zoneless time as UTC; texts, keys and free
// values arrive as sent.
TEST_F(CallTest, ZonelessTimesRepairedOnlyInDateTimeFields) {
  server.Set({200, "application/json",
              R"({"name":"2024-05-01T12:30:00","photoUrls":["2024-05-01T12:30:00"],"chatId":null,)"
              R"("born":"2024-05-01T12:30:00.25","attrs":{"2024-05-01T12:30:00":"2024-05-01T12:30:00"},)"
              R"("extra":{"at":"2024-05-01T12:30:00"}})"});
  auto r = client->PetsAPI->GetPet(ctx, "p").Execute();
  ASSERT_TRUE(r) << r.error().Text();
  const Pet& p = *r->Data;
  EXPECT_EQ(p.GetName(), "2024-05-01T12:30:00");
  EXPECT_EQ(p.GetPhotoUrls(), std::vector<std::string>{"2024-05-01T12:30:00"});
  EXPECT_EQ(p.GetAttrs().at("2024-05-01T12:30:00"), "2024-05-01T12:30:00");
  EXPECT_EQ(p.GetExtra().Dump(), R"({"at":"2024-05-01T12:30:00"})");
  EXPECT_EQ(p.GetBorn().Format(), "2024-05-01T12:30:00.25Z");
  // This is 12:30:00 UTC on that day in whole seconds; the quarter second shows in Format but not
  // here. The time 14:30 at +02:00 below must give the same number.
  EXPECT_EQ(p.GetBorn().UnixSeconds(), 1714566600);
  // "Z" is the instant in UTC; an offset names the same instant another way.
  server.Set(
      {200, "application/json", R"({"name":"n","photoUrls":[],"chatId":null,"born":"2024-05-01T14:30:00+02:00"})"});
  auto o = client->PetsAPI->GetPet(ctx, "p").Execute();
  ASSERT_TRUE(o) << o.error().Text();
  EXPECT_EQ(o->Data->GetBorn().UnixSeconds(), 1714566600);
  EXPECT_EQ(o->Data->GetBorn().UTC().Format(), "2024-05-01T12:30:00Z");
}

// A reply that arrives whole but whose records do not fit in memory says so
// naming the request and the reply's size, not the allocator's exception.
TEST_F(CallTest, ARecordListThatDoesNotFitNamesTheRequest) {
#ifdef CORVANE_NO_AS_LIMIT
  GTEST_SKIP() << "needs an address-space limit, which this build cannot set";
#else
  // Short records, so what is built over the body is many times its size.
  const std::string pet = R"({"name":"r","photoUrls":[]})";
  // Each record is 27 bytes plus a comma or closing bracket, so 400000 of them with the opening
  // bracket come to 11200001 bytes, exactly what is reserved.
  std::string big;
  big.reserve(400000 * (pet.size() + 1) + 1);
  big += "[";
  for (int i = 0; i < 400000; ++i) big += (i ? "," : "") + pet;
  big += "]";
  server.Set({200, "application/json", big});
  // The warm-up reads a short list of the same kind, from a server of its own.
  Server small;
  small.Set({200, "application/json", std::string("[") + kPet + "]"});
  // Gives the warm-up a client of its own, so the large reply is requested by the measured call
  // alone.
  auto small_cfg = NewConfiguration();
  small_cfg->Servers = {ServerConfiguration{small.URL(), "", {}}};
  auto small_client = NewAPIClient(small_cfg);
  // The body fits in the room left; the document built over it does not.
  std::string got = httpx::testing::UnderLimit(big.size() + (size_t{8} << 20), [&](bool warm_up) {
    auto r = (warm_up ? small_client : client)->PetsAPI->ListPets(ctx).Execute();
    // On success the text starts with "ok" and the number of records, so a run that did fit shows
    // up plainly in the comparison below.
    return r ? "ok " + std::to_string(r->Data ? r->Data->size() : 0) : r.error().Text();
  });
  // The size is rounded to the nearest million bytes by adding half a million before the
  // whole-number division: 11200001 gives 11 MB.
  EXPECT_EQ(got, "not enough memory to read the reply of GET " + server.URL() +
                     "/pets?active=false&page=1&per_page=10&status=available (" +
                     std::to_string((big.size() + 500000) / 1000000) + " MB)");
#endif
}

}  // namespace
}  // namespace clients::sample
