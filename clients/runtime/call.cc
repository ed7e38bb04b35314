// The request engine: checks an operation's arguments, builds and sends the
// request, and decodes the reply or the error.
#include "clients/runtime/call.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "clients/runtime/call_internal.h"
#include "internal/core/masking/masking.h"
#include "internal/core/text.h"
#include "internal/httpx/httpx.h"
#include "internal/platform/platform.h"

namespace clients::runtime {

using detail::CanonicalHeaderKey;
using detail::JoinURL;
using detail::ParseURL;

// ---- files ---------------------------------------------------------------

core::Result<std::shared_ptr<UploadFile>> UploadFile::Open(const std::string& path) {
  std::FILE* f = platform::OpenFile(path, "rb");
  if (f == nullptr) return core::Fail(fmt::format("open {}: {}", path, std::strerror(errno)));
  return std::make_shared<UploadFile>(path, f);
}

UploadFile::~UploadFile() {
  if (f_ != nullptr) std::fclose(f_);
}

core::Result<std::string> UploadFile::ReadAllAndClose() {
  if (f_ == nullptr) return core::Fail(fmt::format("read {}: file already closed", name_));
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f_)) > 0) out.append(buf, n);
  bool failed = std::ferror(f_) != 0;
  std::fclose(f_);
  f_ = nullptr;
  if (failed) return core::Fail(fmt::format("read {}: read error", name_));
  return out;
}

std::string ParamText(const Any& v) {
  if (!v.HasValue()) return "null";
  const nlohmann::json& j = v.Value();
  if (j.is_string()) return j.get<std::string>();
  if (j.is_number_float()) return FormatFloat32Param(static_cast<float>(j.get<double>()));
  return v.Dump();
}

core::Error MakeDecodeError(const core::Error& diagnosis, core::ErrorParts note, std::string body, int status) {
  core::ErrorParts parts = core::PartsOf(diagnosis);
  for (auto& p : note) parts.push_back(std::move(p));
  return MakeAPIError(std::move(parts), std::move(body), status);
}

core::Error MakeAPIError(core::ErrorParts parts, std::string body, int status, std::any model) {
  return core::Error(
      std::make_shared<GenericOpenAPIError>(std::move(parts), std::move(body), status, std::move(model)));
}

namespace {

std::string RandomBoundary() {
  std::random_device rd;
  std::string out;
  for (int i = 0; i < 30; ++i) {
    unsigned v = rd() & 0xFF;
    out.push_back("0123456789abcdef"[v >> 4]);
    out.push_back("0123456789abcdef"[v & 0xF]);
  }
  return out;
}

std::string EscapeQuotes(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

size_t CountChars(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

std::string StandardStatusText(int code) {
  // One table of phrases for the whole program, the transport's: a reply
  // shown as an error and the same reply dumped name its status alike.
  return fmt::format("{} {}", code, httpx::StatusText(code));
}

std::string FormatErrorMessage(std::string_view status, std::string_view title, std::string_view detail) {
  return core::Trim(fmt::format("{} {} ({})", status, title, detail));
}

// ---- request preparation -------------------------------------------------

core::Result<httpx::Request> PrepareRequest(const Configuration& cfg, std::string url, std::string method,
                                            std::optional<std::string> body, std::map<std::string, std::string> headers,
                                            const QueryValues& query, const QueryValues& form,
                                            const std::vector<FormFile>& files) {
  auto header = [&](const char* name) -> std::string {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
  };
  if (body) {
    if (header("Content-Type").empty()) headers["Content-Type"] = "application/json; charset=utf-8";
    if (body->empty()) return core::Fail(fmt::format("invalid body type {}\n", header("Content-Type")));
  }
  std::string ct = header("Content-Type");
  if ((ct.starts_with("multipart/form-data") && !form.empty()) || !files.empty()) {
    if (body) return core::Fail("Cannot specify postBody and multipart form at the same time.");
    std::string boundary = RandomBoundary();
    std::string b;
    bool first = true;
    auto part = [&](const std::string& disposition, const char* type) {
      b += first ? "--" : "\r\n--";
      first = false;
      b += boundary + "\r\nContent-Disposition: " + disposition + "\r\n";
      if (type) b += std::string("Content-Type: ") + type + "\r\n";
      b += "\r\n";
    };
    // Form keys are plain fields only: a key never names a local file to
    // read, whatever its spelling.
    for (const auto& [k, vs] : form) {
      for (const auto& v : vs) {
        part("form-data; name=\"" + EscapeQuotes(k) + "\"", nullptr);
        b += v;
      }
    }
    for (const auto& f : files) {
      if (f.bytes.empty() || f.file_name.empty()) continue;
      std::string base = f.file_name;
      if (auto p = platform::LastPathSeparator(base); p != std::string::npos) base = base.substr(p + 1);
      part("form-data; name=\"" + EscapeQuotes(f.form_field) + "\"; filename=\"" + EscapeQuotes(base) + "\"",
           "application/octet-stream");
      b += f.bytes;
    }
    b += (first ? "--" : "\r\n--") + boundary + "--\r\n";
    headers["Content-Type"] = "multipart/form-data; boundary=" + boundary;
    headers["Content-Length"] = std::to_string(b.size());
    body = std::move(b);
  }
  if (ct.starts_with("application/x-www-form-urlencoded") && !form.empty()) {
    if (body) return core::Fail("Cannot specify postBody and x-www-form-urlencoded form at the same time.");
    body = EncodeQuery(form, false);
    headers["Content-Length"] = std::to_string(body->size());
  }
  auto parts = ParseURL(url);
  if (!parts) return core::Fail(parts.error());
  if (!cfg.Host.empty()) parts->host = cfg.Host;
  if (!cfg.Scheme.empty()) parts->scheme = cfg.Scheme;
  QueryValues q = ParseQuery(parts->query);
  for (const auto& [k, vs] : query) {
    auto& dst = q[k];
    dst.insert(dst.end(), vs.begin(), vs.end());
  }
  parts->query = EncodeQuery(q, true);

  httpx::Request req;
  req.method = std::move(method);
  req.url = JoinURL(*parts);
  req.body = std::move(body);
  // Names differing only in case are separate entries of the collection and
  // all travel: a download may ask with its own "accept" beside "Accept".
  for (const auto& [k, v] : headers) req.headers.Add(k, v);
  req.headers.Set("User-Agent", cfg.UserAgent);
  for (const auto& [k, v] : cfg.DefaultHeader) req.headers.Add(CanonicalHeaderKey(k), v);
  return req;
}

core::Result<httpx::Response> CallAPI(const Configuration& cfg, const core::Context& ctx, httpx::Request req) {
  RegisterRequestSecrets(req);
  if (cfg.Debug) LogEntry(DumpRequest(req));
  std::shared_ptr<httpx::Client> client = cfg.HTTPClient ? cfg.HTTPClient : httpx::DefaultClient();
  auto resp = client->Do(ctx, std::move(req));
  if (!resp) return resp;
  if (resp->status_text.empty() || resp->status_text.find(' ') == std::string::npos || resp->status_text.size() <= 4)
    resp->status_text = StandardStatusText(resp->status);
  if (cfg.Debug) LogEntry(DumpResponse(*resp));
  return resp;
}

// ---- the operation engine ------------------------------------------------

namespace {

core::Result<TempFile> WriteTempFile(const std::string& body) {
  std::string tmpl;
  std::FILE* f = platform::CreateTempFile("HttpClientFile", &tmpl);
  if (f == nullptr) return core::Fail(fmt::format("create temporary file: {}", std::strerror(errno)));
  if (std::fwrite(body.data(), 1, body.size(), f) != body.size() || std::fflush(f) != 0 ||
      std::fseek(f, 0, SEEK_SET) != 0) {
    const int err = errno;
    std::fclose(f);
    // Half a body must not stay behind on the disk.
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(std::u8string(tmpl.begin(), tmpl.end())), ignored);
    return core::Fail(fmt::format("write temporary file {}: {}", tmpl, std::strerror(err)));
  }
  return TempFile{tmpl, std::shared_ptr<std::FILE>(f, [](std::FILE* p) { std::fclose(p); })};
}

// The reply decoding shared by results and validation errors.
core::Status DecodeBody(const std::string& body, const std::string& ct, ResultKind kind, void* out,
                        ResultDecoder decode, ResultDecoder xml_decode, bool xml_declared) {
  if (body.empty()) return core::Ok();
  if (kind == ResultKind::Text) {
    *static_cast<std::optional<std::string>*>(out) = body;
    return core::Ok();
  }
  if (kind == ResultKind::File) {
    auto f = WriteTempFile(body);
    if (!f) return core::Fail(f.error());
    *static_cast<std::optional<TempFile>*>(out) = std::move(*f);
    return core::Ok();
  }
  // XML is read only from an operation that declares it; any other XML
  // reply is a type this operation does not take.
  if (IsXMLContentType(ct)) {
    if (!xml_declared || xml_decode == nullptr) return core::Fail("undefined response type");
    return xml_decode(body, out);
  }
  if (IsJSONContentType(ct)) return decode(body, out);
  return core::Fail("undefined response type");
}

// What a reply that did not decode says in its own words: a text "detail"
// or "message" member, when the body is a JSON object that has one.
std::string ServiceWords(const std::string& body) {
  auto doc = JDoc::Parse(body);
  if (!doc || doc->root().kind != JKind::Object) return "";
  for (const char* key : {"detail", "message", "error"}) {
    const JNode* n = doc->Find(doc->root(), key);
    if (n != nullptr && n->kind == JKind::String) return StringValue(*n);
  }
  return "";
}

// What the operation says its reply may still mean, after the decoder's
// message, naming what the reply made when it gives its id as text (quoted
// as JSON, so control characters stay escaped).
core::ErrorParts DecodeNote(const OpSpec& op, const std::string& body) {
  if (op.decode_note == nullptr) return {};
  core::ErrorParts note{std::string("; ") + op.decode_note};
  if (op.decode_note_id == nullptr) return note;
  auto doc = JDoc::Parse(body);
  if (!doc || doc->root().kind != JKind::Object) return note;
  const JNode* n = doc->Find(doc->root(), op.decode_note_id);
  if (n == nullptr || n->kind != JKind::String) return note;
  std::string id = StringValue(*n);
  if (id.empty()) return note;
  Writer w;
  w.String(id);
  const std::string& quoted = w.out();
  note.emplace_back(std::string(" (") + op.decode_note_id + " \"");
  note.emplace_back(core::ServiceText(quoted.substr(1, quoted.size() - 2)));
  note.emplace_back("\")");
  return note;
}

}  // namespace

core::Result<httpx::Response> Perform(const Configuration& cfg, const OpSpec& op, const Call& call, ResultKind kind,
                                      void* out, ResultDecoder decode, ResultDecoder xml_decode) {
  const core::Context& ctx = call.ctx();
  auto base = cfg.ServerURLWithContext(&ctx, op.key);
  if (!base) return core::Fail(MakeAPIError({base.error().Text()}));

  const auto& args = call.args();
  if (args.size() != op.count) return core::Fail(fmt::format("{}: internal parameter mismatch", op.key));

  // Every check comes before anything is encoded or sent.
  for (uint32_t i = 0; i < op.count; ++i) {
    const ParamSpec& p = op.params[i];
    const ArgValue& a = args[i];
    if (p.in == ParamIn::Path) {
      const std::string& t = a.texts.empty() ? std::string() : a.texts[0];
      if (t.empty()) return core::Fail(fmt::format("{} is required and must be specified", p.name));
      if (t == "." || t == "..")
        return core::Fail(fmt::format("{} must not be \"{}\": it would change the request path", p.name, t));
      continue;
    }
    if (p.required && !a.set) return core::Fail(fmt::format("{} is required and must be specified", p.name));
    if (p.min_length > 0 && a.set && a.texts.size() == 1 && CountChars(a.texts[0]) < static_cast<size_t>(p.min_length))
      return core::Fail(fmt::format("{} must have at least {} elements", p.name, p.min_length));
  }

  std::string url = *base + op.path;
  std::map<std::string, std::string> headers;
  QueryValues query;
  std::optional<std::string> body;
  std::vector<FormFile> files;
  for (uint32_t i = 0; i < op.count; ++i) {
    const ParamSpec& p = op.params[i];
    const ArgValue& a = args[i];
    switch (p.in) {
      case ParamIn::Path: {
        std::string ph = std::string("{") + p.wire + "}";
        std::string v = PathEscape(a.texts[0]);
        for (size_t pos = 0; (pos = url.find(ph, pos)) != std::string::npos; pos += v.size())
          url.replace(pos, ph.size(), v);
        break;
      }
      case ParamIn::Query:
        if (a.set) {
          auto& dst = query[p.wire];
          dst.insert(dst.end(), a.texts.begin(), a.texts.end());
        } else if (p.def != nullptr) {
          query[p.wire].push_back(p.def);
        }
        break;
      case ParamIn::Header:
        if (a.set && !a.texts.empty()) headers[p.wire] = a.texts[0];
        break;
      case ParamIn::Body:
        if (call.body_error()) return core::Fail(*call.body_error());
        body = a.set ? *call.body() : std::string("null\n");
        break;
      case ParamIn::File:
        if (a.set) {
          auto bytes = call.file()->ReadAllAndClose();
          if (!bytes) return core::Fail(bytes.error());
          files.push_back({std::move(*bytes), call.file()->Name(), p.wire});
        }
        break;
    }
  }
  if (op.content_type != nullptr) {
    std::string ct = SelectHeaderContentType({op.content_type});
    if (!ct.empty()) headers["Content-Type"] = ct;
    if (body && IsXMLContentType(ct)) {
      auto xml = JsonToXml(*body, call.body_name());
      if (!xml) return core::Fail(xml.error());
      body = std::move(*xml);
    }
  }
  if (op.accept != nullptr) {
    std::string acc = SelectHeaderAccept({op.accept});
    if (!acc.empty()) headers["Accept"] = acc;
  }

  auto req = PrepareRequest(cfg, std::move(url), op.method, std::move(body), std::move(headers), query, {}, files);
  if (!req) return core::Fail(req.error());
  const std::string sent_url = req->url;
  auto resp = CallAPI(cfg, ctx, std::move(*req));
  if (!resp) return resp;

  std::string ct = resp->headers.Get("Content-Type").value_or("");
  if (resp->status < 300) {
    if (kind == ResultKind::None) return resp;
    core::Status st = core::Ok();
    try {
      st = DecodeBody(resp->body, ct, kind, out, decode, xml_decode, op.xml_reply);
    } catch (const std::bad_alloc&) {
      // Said before the body goes, while its size is known; the records
      // half built are released as the failure travels out.
      return core::Fail(httpx::OutOfMemoryReading(op.method, sent_url, resp->body.size(), false));
    }
    if (!st) return core::Fail(MakeDecodeError(st.error(), DecodeNote(op, resp->body), resp->body, resp->status));
    return resp;
  }
  // The status line is the service's, as are its words after it.
  core::ErrorParts text{core::ServiceText(resp->status_text)};
  std::any model;
  if (resp->status == 422 && op.validation_error && cfg.spec != nullptr && cfg.spec->decode_validation != nullptr) {
    std::string detail;
    core::Status st = core::Ok();
    if (resp->body.empty()) {
      st = cfg.spec->decode_validation("{}", false, model, detail);
    } else if (IsXMLContentType(ct) && op.xml_reply) {
      st = cfg.spec->decode_validation(resp->body, true, model, detail);
    } else if (IsJSONContentType(ct)) {
      st = cfg.spec->decode_validation(resp->body, false, model, detail);
    } else {
      st = core::Fail("undefined response type");
    }
    if (!st) {
      // The status line stays first, so the reply still reads (and is
      // classified) as the 4xx it is; then the service's own words when it
      // gave some, else why the body did not decode (which quotes it).
      std::string words = ServiceWords(resp->body);
      text.emplace_back(": ");
      text.emplace_back(core::ServiceText(words.empty() ? st.error().Text() : words));
      model.reset();
    } else {
      // FormatErrorMessage's line in parts: the problems the reply listed
      // are its words.
      text.emplace_back("  (");
      text.emplace_back(core::ServiceText(detail));
      text.emplace_back(")");
    }
  }
  for (uint32_t i = 0; i < op.error_count; ++i) {
    if (op.errors[i].status != resp->status) continue;
    core::Status st = core::Ok();
    if (resp->body.empty()) {
      st = op.errors[i].decode("null", false, model);
    } else if (IsXMLContentType(ct) && op.xml_reply) {
      st = op.errors[i].decode(resp->body, true, model);
    } else if (IsJSONContentType(ct)) {
      st = op.errors[i].decode(resp->body, false, model);
    } else {
      st = core::Fail("undefined response type");
    }
    // A body that does not decode keeps the status in front, so callers
    // that read the status from the text still find it; why it did not
    // decode quotes the body.
    if (!st) {
      text.emplace_back(": ");
      text.emplace_back(core::ServiceText(st.error().Text()));
      model.reset();
    }
    break;
  }
  return core::Fail(MakeAPIError(std::move(text), resp->body, resp->status, std::move(model)));
}

void AddParamText(std::map<std::string, std::string>& headers, const std::string& key, std::string text) {
  headers[key] = std::move(text);
}

void AddParamText(QueryValues& target, const std::string& key, std::string text, CollectionFormat fmt) {
  auto& vals = target[key];
  if (fmt == CollectionFormat::Csv && !vals.empty() && !vals.front().empty()) {
    std::string joined = vals.front() + "," + text;
    vals.assign(1, std::move(joined));
    return;
  }
  vals.push_back(std::move(text));
}

}  // namespace clients::runtime
