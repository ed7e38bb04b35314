// The debug log: request and reply dumps with secrets redacted.
#include <algorithm>
#include <ctime>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "clients/runtime/call.h"
#include "clients/runtime/call_internal.h"
#include "internal/core/secrets.h"
#include "internal/core/strconv.h"
#include "internal/platform/platform.h"

namespace clients::runtime {

using detail::CanonicalHeaderKey;
using detail::ParseURL;

namespace {

std::function<void(const std::string&)>& Sink() {
  static std::function<void(const std::string&)> sink;
  return sink;
}
std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

// One rule for every name a dump shows: members, headers and the fields of
// free text.
bool SecretKey(std::string_view key) { return core::IsSecretName(key); }
bool SecretHeader(std::string_view name) { return core::IsSecretName(name); }

struct Span {
  std::string_view at;      // the source text replaced
  std::string replacement;  // a quoted JSON text
};

// A string's source text (quotes included) with what its text shows of a
// secret masked, or nothing when it shows none.
std::optional<std::string> MaskedString(std::string_view quoted) {
  std::string_view inner = quoted.substr(1, quoted.size() - 2);
  // Registered secrets are masked by the pass over the whole dump.
  std::string masked = core::MaskURLPasswords(core::MaskBearerValues(core::MaskSecretFields(inner)));
  if (masked == inner) return std::nullopt;
  return "\"" + masked + "\"";
}

// Values under secret-named keys are masked whole; every other string is
// masked where its text shows a secret (a header line, a query, a URL).
// The document is the depth-limited reader's, so the walk is bounded.
void CollectSecrets(const JDoc& doc, const JNode& n, std::vector<Span>& spans) {
  if (n.kind == JKind::String) {
    if (auto m = MaskedString(n.text)) spans.push_back({n.text, std::move(*m)});
  } else if (n.kind == JKind::Array) {
    for (uint32_t i = 0; i < n.count; ++i) CollectSecrets(doc, doc.Elem(n, i), spans);
  } else if (n.kind == JKind::Object) {
    for (uint32_t i = 0; i < n.count; ++i) {
      const JNode& k = doc.Key(n, i);
      const JNode& v = doc.Val(n, i);
      // A null or a truth value holds no secret ("hasPassword": true).
      if (SecretKey(StringValue(k)) && v.kind != JKind::Null && v.kind != JKind::Bool) {
        spans.push_back({v.text, "\"" + std::string(core::kSecretMask) + "\""});
      } else {
        CollectSecrets(doc, k, spans);
        CollectSecrets(doc, v, spans);
      }
    }
  }
}

void CollectSecretValues(const JDoc& doc, const JNode& n, std::vector<std::string>& out);

// The strings and numbers of a value under a secret-named key; an object
// there (a credentials record) gives those of its own secret-named members,
// so its "type" or "region" is not taken for a secret.
void CollectValues(const JDoc& doc, const JNode& n, std::vector<std::string>& out) {
  if (n.kind == JKind::String) {
    out.push_back(StringValue(n));
  } else if (n.kind == JKind::Number) {
    out.emplace_back(n.text);
  } else if (n.kind == JKind::Array) {
    for (uint32_t i = 0; i < n.count; ++i) CollectValues(doc, doc.Elem(n, i), out);
  } else if (n.kind == JKind::Object) {
    CollectSecretValues(doc, n, out);
  }
}

void CollectSecretValues(const JDoc& doc, const JNode& n, std::vector<std::string>& out) {
  if (n.kind == JKind::Array) {
    for (uint32_t i = 0; i < n.count; ++i) CollectSecretValues(doc, doc.Elem(n, i), out);
  } else if (n.kind == JKind::Object) {
    for (uint32_t i = 0; i < n.count; ++i) {
      if (SecretKey(StringValue(doc.Key(n, i))))
        CollectValues(doc, doc.Val(n, i), out);
      else
        CollectSecretValues(doc, doc.Val(n, i), out);
    }
  }
}

std::string RedactedOrWithheld(std::string_view body);

// The last pass over a whole dump: no registered secret, bearer token or URL
// password survives, wherever it stands. Each keeps a JSON text JSON.
std::string Scrub(std::string dump) { return core::MaskURLPasswords(core::MaskBearerValues(core::MaskSecrets(dump))); }

}  // namespace

// The secrets a request carries: its bearer token and the values under
// secret-named keys of its JSON body. They are remembered for the rest of
// the process, so a reply that echoes one (a 422 quoting its input, a text
// body) never shows it either.
void RegisterRequestSecrets(const httpx::Request& req) {
  for (const auto& [k, v] : req.headers.entries()) {
    if (!SecretHeader(k)) continue;
    std::string_view value = v;
    if (size_t sp = value.find(' '); sp != std::string_view::npos) value = value.substr(sp + 1);
    core::RegisterSecret(value);
  }
  if (!req.body) return;
  auto doc = JDoc::Parse(*req.body);
  if (!doc) return;
  std::vector<std::string> values;
  CollectSecretValues(*doc, doc->root(), values);
  for (const auto& v : values) core::RegisterSecret(v);
}

namespace {

std::string Splice(std::string_view body, std::vector<Span>& spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.at.data() < b.at.data(); });
  std::string out;
  const char* pos = body.data();
  for (const auto& s : spans) {
    out.append(pos, s.at.data());
    out += s.replacement;
    pos = s.at.data() + s.at.size();
  }
  out.append(pos, body.data() + body.size());
  return out;
}

}  // namespace

std::string RedactJSON(std::string_view body) {
  auto doc = JDoc::Parse(body);
  if (!doc) return std::string(body);
  std::vector<Span> spans;
  CollectSecrets(*doc, doc->root(), spans);
  if (spans.empty()) return std::string(body);
  return Splice(body, spans);
}

std::string ScrubLoggedJSON(std::string_view json) { return Scrub(RedactedOrWithheld(json)); }

void SetLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lk(LogMutex());
  Sink() = std::move(sink);
}

void LogEntry(const std::string& text) {
  std::lock_guard<std::mutex> lk(LogMutex());
  if (Sink()) {
    Sink()(text);
    return;
  }
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  platform::LocalTime(now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  // As every other line for standard error, so that a full or non-blocking
  // pipe gets the whole dump and a signal still ends a wait on it.
  (void)platform::WriteStd(2, fmt::format("{} \n{}\n", stamp, text));
}

namespace {

bool LooksLikeJSON(std::string_view body) {
  size_t i = body.find_first_not_of(" \t\r\n");
  return i != std::string_view::npos && (body[i] == '{' || body[i] == '[');
}

// A JSON body whose secret-named keys can be found is shown with them
// redacted; one the reader refuses (too deep, broken) may hide a secret
// anywhere, so it is withheld.
std::string RedactedOrWithheld(std::string_view body) {
  auto doc = JDoc::Parse(body);
  if (!doc) return fmt::format("[body withheld: not readable as JSON, {} bytes]", body.size());
  std::vector<Span> spans;
  CollectSecrets(*doc, doc->root(), spans);
  if (spans.empty()) return std::string(body);
  return Splice(body, spans);
}

std::string DumpBody(const httpx::Headers& h, const std::string& body) {
  if (body.empty()) return body;
  auto ct = h.Get("Content-Type");
  if (ct && IsJSONContentType(*ct)) return RedactedOrWithheld(body);
  if ((!ct || ct->empty()) && LooksLikeJSON(body)) {
    // Bodies of unknown type are redacted when they read as JSON.
    return RedactedOrWithheld(body);
  }
  return core::MaskSecretText(body);
}

void DumpHeaders(std::string& out, const httpx::Headers& h) {
  std::vector<std::pair<std::string, std::string>> hs;
  for (const auto& [k, v] : h.entries()) hs.emplace_back(CanonicalHeaderKey(k), v);
  std::stable_sort(hs.begin(), hs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [k, v] : hs) {
    out += fmt::format("{}: {}\r\n", k, SecretHeader(k) ? std::string(core::kSecretMask) : core::MaskSecretText(v));
  }
}

}  // namespace

std::string DumpRequest(const httpx::Request& req) {
  RegisterRequestSecrets(req);
  auto parts = ParseURL(req.url);
  std::string target = "/";
  std::string host;
  if (parts) {
    target = parts->path.empty() ? "/" : parts->path;
    if (!parts->query.empty()) target += "?" + parts->query;
    host = parts->host;
    // The user name and password of the URL are not part of the host.
    if (size_t at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  }
  std::string out = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n", req.method, core::MaskSecretText(target), host);
  DumpHeaders(out, req.headers);
  out += "\r\n";
  if (req.body) out += DumpBody(req.headers, *req.body);
  return Scrub(std::move(out));
}

std::string DumpResponse(const httpx::Response& resp) {
  std::string proto = resp.proto.empty() ? "HTTP/1.1" : resp.proto;
  std::string status = resp.status_text.empty() ? StandardStatusText(resp.status) : resp.status_text;
  std::string out = fmt::format("{} {}\r\n", proto, status);
  DumpHeaders(out, resp.headers);
  out += "\r\n";
  out += DumpBody(resp.headers, resp.body);
  return Scrub(std::move(out));
}

}  // namespace clients::runtime
