// The debug log: request and reply dumps with secrets redacted.
#include <algorithm>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "clients/runtime/call.h"
#include "clients/runtime/call_internal.h"
#include "internal/core/strconv.h"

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

bool SecretKey(std::string_view key) {
  std::string k;
  for (char c : key) {
    if (c == '_' || c == '-') continue;
    k.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  static const char* kSecrets[] = {"token",     "password",  "privatekey", "clientsecret", "apikey",
                                   "credentials", "accesskey", "secretkey",  "serviceaccountjson", "sslcert",
                                   "accesstoken", "refreshtoken", "secret"};
  for (const char* s : kSecrets) {
    if (k == s) return true;
  }
  return false;
}

bool SecretHeader(std::string_view name) {
  for (const char* h : {"authorization", "proxy-authorization", "cookie", "set-cookie", "x-api-key"}) {
    if (core::EqualFold(name, h)) return true;
  }
  return false;
}

void CollectSecrets(const JDoc& doc, const JNode& n, std::vector<std::string_view>& spans) {
  if (n.kind == JKind::Array) {
    for (uint32_t i = 0; i < n.count; ++i) CollectSecrets(doc, doc.Elem(n, i), spans);
  } else if (n.kind == JKind::Object) {
    for (uint32_t i = 0; i < n.count; ++i) {
      const JNode& v = doc.Val(n, i);
      if (SecretKey(StringValue(doc.Key(n, i))) && v.kind != JKind::Null) {
        spans.push_back(v.text);
      } else {
        CollectSecrets(doc, v, spans);
      }
    }
  }
}

}  // namespace

std::string RedactJSON(std::string_view body) {
  auto doc = JDoc::Parse(body);
  if (!doc) return std::string(body);
  std::vector<std::string_view> spans;
  CollectSecrets(*doc, doc->root(), spans);
  if (spans.empty()) return std::string(body);
  std::sort(spans.begin(), spans.end(), [](auto a, auto b) { return a.data() < b.data(); });
  std::string out;
  const char* pos = body.data();
  for (auto s : spans) {
    out.append(pos, s.data());
    out += "\"[REDACTED]\"";
    pos = s.data() + s.size();
  }
  out.append(pos, body.data() + body.size());
  return out;
}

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
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  std::string line = fmt::format("{} \n{}\n", stamp, text);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

namespace {

std::string DumpBody(const httpx::Headers& h, const std::string& body) {
  auto ct = h.Get("Content-Type");
  if (ct && IsJSONContentType(*ct)) return RedactJSON(body);
  if (!ct || ct->empty()) {
    // Bodies of unknown type are redacted when they parse as JSON.
    return RedactJSON(body);
  }
  return body;
}

void DumpHeaders(std::string& out, const httpx::Headers& h) {
  std::vector<std::pair<std::string, std::string>> hs;
  for (const auto& [k, v] : h.entries()) hs.emplace_back(CanonicalHeaderKey(k), v);
  std::stable_sort(hs.begin(), hs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [k, v] : hs) out += fmt::format("{}: {}\r\n", k, SecretHeader(k) ? "[REDACTED]" : v);
}

}  // namespace

std::string DumpRequest(const httpx::Request& req) {
  auto parts = ParseURL(req.url);
  std::string target = "/";
  std::string host;
  if (parts) {
    target = parts->path.empty() ? "/" : parts->path;
    if (!parts->query.empty()) target += "?" + parts->query;
    host = parts->host;
  }
  std::string out = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n", req.method, target, host);
  DumpHeaders(out, req.headers);
  out += "\r\n";
  if (req.body) out += DumpBody(req.headers, *req.body);
  return out;
}

std::string DumpResponse(const httpx::Response& resp) {
  std::string proto = resp.proto.empty() ? "HTTP/1.1" : resp.proto;
  std::string status = resp.status_text.empty() ? StandardStatusText(resp.status) : resp.status_text;
  std::string out = fmt::format("{} {}\r\n", proto, status);
  DumpHeaders(out, resp.headers);
  out += "\r\n";
  out += DumpBody(resp.headers, resp.body);
  return out;
}

}  // namespace clients::runtime
