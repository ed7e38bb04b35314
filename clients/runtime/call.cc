#include "clients/runtime/call.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace clients::runtime {

// ---- files ---------------------------------------------------------------

core::Result<std::shared_ptr<UploadFile>> UploadFile::Open(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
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

core::Error MakeAPIError(std::string text, std::string body, int status, std::any model) {
  return core::Error(
      std::make_shared<GenericOpenAPIError>(std::move(text), std::move(body), status, std::move(model)));
}

// ---- encoding helpers ----------------------------------------------------

namespace {

const char kHex[] = "0123456789ABCDEF";

bool Unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> QueryUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int h = HexVal(s[i + 1]), l = HexVal(s[i + 2]);
      if (h < 0 || l < 0) return std::nullopt;
      out.push_back(static_cast<char>(h * 16 + l));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// "(?i:(?:application|text)/(?:[^;]+\+)?<sub>)" found anywhere.
bool MatchesType(std::string_view ct, std::string_view sub) {
  std::string s(ct);
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (std::string_view top : {"application/", "text/"}) {
    for (size_t p = s.find(top); p != std::string::npos; p = s.find(top, p + 1)) {
      size_t start = p + top.size();
      // either sub directly, or [^;]+ then "+" then sub
      if (s.compare(start, sub.size(), sub) == 0) return true;
      for (size_t q = start; q < s.size() && s[q] != ';'; ++q) {
        if (s[q] == '+' && q > start && s.compare(q + 1, sub.size(), sub) == 0) return true;
      }
    }
  }
  return false;
}

std::string CanonicalHeaderKey(std::string_view k) {
  std::string out(k);
  bool upper = true;
  for (auto& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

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

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

struct URLParts {
  std::string scheme, host, path, query, fragment;
  bool has_query = false;
};

core::Result<URLParts> ParseURL(std::string_view u) {
  URLParts p;
  for (char c : u) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return core::Fail(fmt::format("parse \"{}\": net/url: invalid control character in URL", u));
  }
  if (auto h = u.find('#'); h != std::string_view::npos) {
    p.fragment = std::string(u.substr(h + 1));
    u = u.substr(0, h);
  }
  if (auto q = u.find('?'); q != std::string_view::npos) {
    p.query = std::string(u.substr(q + 1));
    p.has_query = true;
    u = u.substr(0, q);
  }
  auto colon = u.find(':');
  auto slash = u.find('/');
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash) && colon > 0) {
    p.scheme = std::string(u.substr(0, colon));
    for (char c : p.scheme) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
        return core::Fail(fmt::format("parse \"{}\": first path segment in URL cannot contain colon", u));
    }
    u = u.substr(colon + 1);
  }
  if (u.substr(0, 2) == "//") {
    u = u.substr(2);
    auto end = u.find('/');
    p.host = std::string(u.substr(0, end));
    u = end == std::string_view::npos ? std::string_view() : u.substr(end);
  }
  p.path = std::string(u);
  return p;
}

std::string JoinURL(const URLParts& p) {
  std::string out;
  if (!p.scheme.empty()) out += p.scheme + ":";
  if (!p.host.empty() || !p.scheme.empty()) out += "//" + p.host;
  out += p.path;
  if (!p.query.empty()) out += "?" + p.query;
  if (!p.fragment.empty()) out += "#" + p.fragment;
  return out;
}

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
                                   "credentials", "accesskey", "secretkey",  "serviceaccountjson",
                                   "accesstoken", "refreshtoken", "secret"};
  for (const char* s : kSecrets) {
    if (k == s) return true;
  }
  return false;
}

bool SecretHeader(std::string_view name) {
  for (const char* h : {"authorization", "proxy-authorization", "cookie", "set-cookie", "x-api-key"}) {
    if (IEquals(name, h)) return true;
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

std::string PathEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (Unreserved(c) || c == '$' || c == '&' || c == '+' || c == '=' || c == ':' || c == '@') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

std::string QueryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (Unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

QueryValues ParseQuery(std::string_view q) {
  QueryValues out;
  while (!q.empty()) {
    auto amp = q.find('&');
    std::string_view piece = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (piece.empty() || piece.find(';') != std::string_view::npos) continue;
    auto eq = piece.find('=');
    auto k = QueryUnescape(piece.substr(0, eq));
    auto v = QueryUnescape(eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1));
    if (!k || !v) continue;
    out[*k].push_back(*v);
  }
  return out;
}

std::string EncodeQuery(const QueryValues& q, bool restore_brackets) {
  std::string out;
  for (const auto& [k, vs] : q) {
    std::string key = QueryEscape(k);
    if (restore_brackets) {
      for (auto [from, to] : {std::pair{"%5B", "["}, std::pair{"%5D", "]"}}) {
        for (size_t p = 0; (p = key.find(from, p)) != std::string::npos;) key.replace(p, 3, to);
      }
    }
    for (const auto& v : vs) {
      if (!out.empty()) out.push_back('&');
      out += key;
      out.push_back('=');
      out += QueryEscape(v);
    }
  }
  return out;
}

std::string SelectHeaderContentType(const std::vector<std::string>& types) {
  if (types.empty()) return "";
  for (const auto& t : types) {
    if (IEquals(t, "application/json")) return "application/json";
  }
  return types[0];
}

std::string SelectHeaderAccept(const std::vector<std::string>& types) {
  if (types.empty()) return "";
  for (const auto& t : types) {
    if (IEquals(t, "application/json")) return "application/json";
  }
  std::string out;
  for (size_t i = 0; i < types.size(); ++i) out += (i ? "," : "") + types[i];
  return out;
}

bool IsJSONContentType(std::string_view ct) { return MatchesType(ct, "json"); }
bool IsXMLContentType(std::string_view ct) { return MatchesType(ct, "xml"); }

std::string FixJSON(std::string_view b) {
  auto digits = [&](size_t p, size_t n) {
    for (size_t i = p; i < p + n; ++i)
      if (b[i] < '0' || b[i] > '9') return false;
    return true;
  };
  // Whole-string check of "dddd-dd-ddTdd:dd:dd(.d+)?".
  auto zoneless = [&](size_t s, size_t e) {
    size_t n = e - s;
    if (n < 19) return false;
    if (!digits(s, 4) || b[s + 4] != '-' || !digits(s + 5, 2) || b[s + 7] != '-' || !digits(s + 8, 2) ||
        b[s + 10] != 'T' || !digits(s + 11, 2) || b[s + 13] != ':' || !digits(s + 14, 2) || b[s + 16] != ':' ||
        !digits(s + 17, 2))
      return false;
    if (n == 19) return true;
    return b[s + 19] == '.' && n > 20 && digits(s + 20, n - 20);
  };
  std::string out;
  out.reserve(b.size() + 64);
  size_t copied = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    if (b[i] != '"') continue;
    size_t start = i + 1, j = start;
    bool esc = false;
    while (j < b.size() && b[j] != '"') {
      if (b[j] == '\\') {
        esc = true;
        ++j;
      }
      ++j;
    }
    if (j >= b.size()) break;
    if (!esc && zoneless(start, j)) {
      out.append(b.substr(copied, j - copied));
      out.push_back('Z');
      copied = j;
    }
    i = j;
  }
  out.append(b.substr(copied));
  return out;
}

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

std::string StandardStatusText(int code) {
  static const std::map<int, const char*> kText = {
      {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
      {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"},
      {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"},
      {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"},
      {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
      {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
      {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"},
      {412, "Precondition Failed"}, {413, "Request Entity Too Large"}, {414, "Request URI Too Long"},
      {415, "Unsupported Media Type"}, {416, "Requested Range Not Satisfiable"}, {417, "Expectation Failed"},
      {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
      {424, "Failed Dependency"}, {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
      {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
      {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
      {511, "Network Authentication Required"}};
  auto it = kText.find(code);
  return fmt::format("{} {}", code, it == kText.end() ? "" : it->second);
}

std::string FormatErrorMessage(std::string_view status, std::string_view title, std::string_view detail) {
  return Trim(fmt::format("{} {} ({})", status, title, detail));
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

// ---- request preparation -------------------------------------------------

core::Result<httpx::Request> PrepareRequest(const Configuration& cfg, const core::Context* ctx, std::string url,
                                            std::string method, std::optional<std::string> body,
                                            std::map<std::string, std::string> headers, const QueryValues& query,
                                            const QueryValues& form, const std::vector<FormFile>& files) {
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
      if (auto p = base.find_last_of('/'); p != std::string::npos) base = base.substr(p + 1);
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
  for (const auto& [k, v] : headers) req.headers.Set(k, v);
  req.headers.Set("User-Agent", cfg.UserAgent);
  if (ctx != nullptr && cfg.spec != nullptr && cfg.spec->oauth2_context && cfg.spec->oauth2 != nullptr) {
    if (const ContextValue* v = ContextValueOf(*ctx, *cfg.spec->oauth2)) {
      if (auto* ts = std::get_if<std::shared_ptr<TokenSource>>(v); ts && *ts) {
        auto tok = (*ts)->Token();
        if (!tok) return core::Fail(tok.error());
        req.headers.Set("Authorization", "Bearer " + *tok);
      }
    }
  }
  for (const auto& [k, v] : cfg.DefaultHeader) req.headers.Add(CanonicalHeaderKey(k), v);
  return req;
}

core::Result<httpx::Response> CallAPI(const Configuration& cfg, const core::Context& ctx, httpx::Request req) {
  if (cfg.Debug) LogEntry(DumpRequest(req));
  std::shared_ptr<httpx::Client> client = cfg.HTTPClient ? cfg.HTTPClient : httpx::DefaultClient();
  auto resp = client->Do(ctx, std::move(req));
  if (!resp) return resp;
  if (resp->status_text.empty() || resp->status_text.find(' ') == std::string::npos ||
      resp->status_text.size() <= 4)
    resp->status_text = StandardStatusText(resp->status);
  if (cfg.Debug) LogEntry(DumpResponse(*resp));
  return resp;
}

// ---- the operation engine ------------------------------------------------

namespace {

core::Result<TempFile> WriteTempFile(const std::string& body) {
  std::error_code ec;
  auto dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  std::string tmpl = (dir / "HttpClientFileXXXXXX").string();
  int fd = mkstemp(tmpl.data());
  if (fd < 0) return core::Fail(fmt::format("create temporary file: {}", std::strerror(errno)));
  std::FILE* f = fdopen(fd, "w+b");
  if (f == nullptr) {
    ::close(fd);
    return core::Fail(fmt::format("open temporary file: {}", std::strerror(errno)));
  }
  if (std::fwrite(body.data(), 1, body.size(), f) != body.size() || std::fflush(f) != 0 ||
      std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return core::Fail(fmt::format("write temporary file {}: {}", tmpl, std::strerror(errno)));
  }
  return TempFile{tmpl, std::shared_ptr<std::FILE>(f, [](std::FILE* p) { std::fclose(p); })};
}

// The reply decoding shared by results and validation errors.
core::Status DecodeBody(const std::string& body, const std::string& ct, ResultKind kind, void* out,
                        ResultDecoder decode, ResultDecoder xml_decode) {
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
  if (IsXMLContentType(ct)) {
    if (xml_decode == nullptr) return core::Fail("XML replies are not supported");
    return xml_decode(body, out);
  }
  if (IsJSONContentType(ct)) return decode(FixJSON(body), out);
  return core::Fail("undefined response type");
}

}  // namespace

core::Result<httpx::Response> Perform(const Configuration& cfg, const OpSpec& op, const Call& call, ResultKind kind,
                                      void* out, ResultDecoder decode, ResultDecoder xml_decode) {
  const core::Context& ctx = call.ctx();
  auto base = cfg.ServerURLWithContext(&ctx, op.key);
  if (!base) return core::Fail(MakeAPIError(base.error().Text()));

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
    if (p.min_length > 0 && a.set && a.texts.size() == 1 &&
        CountChars(a.texts[0]) < static_cast<size_t>(p.min_length))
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
        for (size_t pos = 0; (pos = url.find(ph, pos)) != std::string::npos; pos += v.size()) url.replace(pos, ph.size(), v);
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

  auto req = PrepareRequest(cfg, &ctx, std::move(url), op.method, std::move(body), std::move(headers), query, {},
                            files);
  if (!req) return core::Fail(req.error());
  auto resp = CallAPI(cfg, ctx, std::move(*req));
  if (!resp) return resp;

  std::string ct = resp->headers.Get("Content-Type").value_or("");
  if (resp->status < 300) {
    if (kind == ResultKind::None) return resp;
    if (auto st = DecodeBody(resp->body, ct, kind, out, decode, xml_decode); !st)
      return core::Fail(MakeAPIError(st.error().Text(), resp->body, resp->status));
    return resp;
  }
  std::string text = resp->status_text;
  std::any model;
  if (resp->status == 422 && op.validation_error && cfg.spec != nullptr && cfg.spec->decode_validation != nullptr) {
    std::string detail;
    core::Status st = core::Ok();
    if (resp->body.empty()) {
      st = cfg.spec->decode_validation("{}", false, model, detail);
    } else if (IsXMLContentType(ct)) {
      st = cfg.spec->decode_validation(resp->body, true, model, detail);
    } else if (IsJSONContentType(ct)) {
      st = cfg.spec->decode_validation(FixJSON(resp->body), false, model, detail);
    } else {
      st = core::Fail("undefined response type");
    }
    if (!st) {
      text = st.error().Text();
      model.reset();
    } else {
      text = FormatErrorMessage(text, "", detail);
    }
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

namespace {

struct Sig {
  std::string_view mask;  // empty: every byte must equal the pattern
  std::string_view pat;
  const char* type;
};

using namespace std::string_view_literals;

// Signatures checked at the very start of the data.
constexpr Sig kSigs[] = {
    {{}, "%PDF-"sv, "application/pdf"},
    {{}, "%!PS-Adobe-"sv, "application/postscript"},
    {{}, "\xFE\xFF"sv, "text/plain; charset=utf-16be"},
    {{}, "\xFF\xFE"sv, "text/plain; charset=utf-16le"},
    {{}, "\xEF\xBB\xBF"sv, "text/plain; charset=utf-8"},
    {{}, "\x00\x00\x01\x00"sv, "image/x-icon"},
    {{}, "\x00\x00\x02\x00"sv, "image/x-icon"},
    {{}, "BM"sv, "image/bmp"},
    {{}, "GIF87a"sv, "image/gif"},
    {{}, "GIF89a"sv, "image/gif"},
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WEBPVP"sv, "image/webp"},
    {{}, "\x89PNG\x0D\x0A\x1A\x0A"sv, "image/png"},
    {{}, "\xFF\xD8\xFF"sv, "image/jpeg"},
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "FORM\x00\x00\x00\x00" "AIFF"sv, "audio/aiff"},
    {{}, "ID3"sv, "audio/mpeg"},
    {{}, "OggS\x00"sv, "application/ogg"},
    {{}, "MThd\x00\x00\x00\x06"sv, "audio/midi"},
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00" "AVI "sv, "video/avi"},
    {"\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "RIFF\x00\x00\x00\x00WAVE"sv, "audio/wave"},
    {{}, "\x1A\x45\xDF\xA3"sv, "video/webm"},
    {{}, "\x00\x01\x00\x00"sv, "font/ttf"},
    {{}, "OTTO"sv, "font/otf"},
    {{}, "ttcf"sv, "font/collection"},
    {{}, "wOFF"sv, "font/woff"},
    {{}, "wOF2"sv, "font/woff2"},
    {{}, "\x1F\x8B\x08"sv, "application/x-gzip"},
    {{}, "PK\x03\x04"sv, "application/zip"},
    {{}, "Rar!\x1A\x07\x00"sv, "application/x-rar-compressed"},
    {{}, "Rar!\x1A\x07\x01\x00"sv, "application/x-rar-compressed"},
    {{}, "\x00\x61\x73\x6D"sv, "application/wasm"},
};

bool SigMatches(const Sig& s, std::string_view d) {
  if (d.size() < s.pat.size()) return false;
  for (size_t i = 0; i < s.pat.size(); ++i) {
    unsigned char m = s.mask.empty() ? 0xFF : static_cast<unsigned char>(s.mask[i]);
    if ((static_cast<unsigned char>(d[i]) & m) != static_cast<unsigned char>(s.pat[i])) return false;
  }
  return true;
}

bool IsSniffSpace(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0c' || c == '\r' || c == ' '; }

bool IsMP4(std::string_view d) {
  if (d.size() < 12) return false;
  auto u = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(d[i])); };
  uint32_t box = u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
  if (box < 12 || box % 4 != 0 || d.size() < box || d.substr(4, 4) != "ftyp") return false;
  for (uint32_t st = 8; st + 3 <= box; st += 4) {
    if (st == 12) continue;  // the minor version, not a brand
    if (d.substr(st, 3) == "mp4") return true;
  }
  return false;
}

}  // namespace

std::string DetectContentType(std::string_view data) {
  if (data.size() > 512) data = data.substr(0, 512);
  size_t ws = 0;
  while (ws < data.size() && IsSniffSpace(static_cast<unsigned char>(data[ws]))) ++ws;
  std::string_view lead = data.substr(ws);
  // Markup: a known tag name (any case) ended by a blank or ">".
  static constexpr std::string_view kTags[] = {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",
                                               "<DIV",           "<FONT", "<TABLE", "<A",     "<STYLE",  "<TITLE",
                                               "<B",             "<BODY", "<BR",    "<P",     "<!--"};
  for (std::string_view tag : kTags) {
    if (lead.size() <= tag.size()) continue;
    bool eq = true;
    for (size_t i = 0; i < tag.size() && eq; ++i)
      eq = std::toupper(static_cast<unsigned char>(lead[i])) == static_cast<unsigned char>(tag[i]);
    char next = lead[tag.size()];
    if (eq && (next == ' ' || next == '>')) return "text/html; charset=utf-8";
  }
  if (lead.starts_with("<?xml")) return "text/xml; charset=utf-8";
  for (const Sig& s : kSigs)
    if (SigMatches(s, data)) return s.type;
  if (IsMP4(data)) return "video/mp4";
  for (unsigned char c : data) {
    if (c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F))
      return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace clients::runtime
