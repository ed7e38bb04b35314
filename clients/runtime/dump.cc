// The debug log: request and reply dumps with secrets redacted.
#include <algorithm>
#include <ctime>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "clients/runtime/call.h"
#include "clients/runtime/call_internal.h"
#include "clients/runtime/xml.h"
#include "internal/core/masking/masking.h"
#include "internal/core/strconv.h"
#include "internal/core/text.h"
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
  auto masks = core::DumpedSecretRanges(inner);
  if (masks.empty()) return std::nullopt;
  return "\"" + core::ApplyMasks(inner, masks) + "\"";
}

// Values under secret-named keys are masked whole; every other string is
// masked where its text shows a secret (a header line, a query, a URL).
// The document is the depth-limited reader's, so the walk is bounded.
std::optional<std::string> MaskedMembers(std::string_view json);

// `text` as a JSON string, escaped only where JSON needs it, so a dump
// reads as the service wrote it.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void CollectSecrets(const JDoc& doc, const JNode& n, std::vector<Span>& spans) {
  if (n.kind == JKind::String) {
    // A string that is a JSON document (a tool's output) is read as one,
    // its members by their names too.
    const std::string value = StringValue(n);
    if (auto inner = MaskedMembers(value)) {
      spans.push_back({n.text, Quoted(*inner)});
    } else if (auto m = MaskedString(n.text)) {
      spans.push_back({n.text, std::move(*m)});
    }
  } else if (n.kind == JKind::Array) {
    for (uint32_t i = 0; i < n.count; ++i) CollectSecrets(doc, doc.Elem(n, i), spans);
  } else if (n.kind == JKind::Object) {
    for (uint32_t i = 0; i < n.count; ++i) {
      const JNode& k = doc.Key(n, i);
      const JNode& v = doc.Val(n, i);
      // A key is text like any other, a secret-named one too ("Authorization:
      // Basic <credential>" as a key).
      CollectSecrets(doc, k, spans);
      // A number, a null or a truth value holds no secret ("max_tokens": 5,
      // "hasPassword": true); a string, a list or an object may.
      if (SecretKey(StringValue(k)) && v.kind != JKind::Null && v.kind != JKind::Bool && v.kind != JKind::Number) {
        spans.push_back({v.text, "\"" + std::string(core::kSecretMask) + "\""});
      } else {
        CollectSecrets(doc, v, spans);
      }
    }
  }
}

std::string RedactXML(std::string_view xml);

// `json` with its members masked by CollectSecrets, when it is a JSON
// object or array that holds something to mask; an XML document's
// elements as RedactXML masks them.
std::optional<std::string> MaskedMembers(std::string_view json) {
  const size_t first = json.find_first_not_of(" \t\r\n");
  if (first != std::string_view::npos && json[first] == '<' && CheckXML(json)) {
    std::string masked = RedactXML(json);
    if (masked == json) return std::nullopt;
    return masked;
  }
  if (first == std::string_view::npos || (json[first] != '{' && json[first] != '[')) return std::nullopt;
  auto doc = JDoc::Parse(json);
  if (!doc) return std::nullopt;
  std::vector<Span> spans;
  CollectSecrets(*doc, doc->root(), spans);
  if (spans.empty()) return std::nullopt;
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.at.data() < b.at.data(); });
  std::string out;
  const char* pos = json.data();
  for (const auto& sp : spans) {
    out.append(pos, sp.at.data());
    out += sp.replacement;
    pos = sp.at.data() + sp.at.size();
  }
  out.append(pos, json.data() + json.size());
  return out;
}

// The members of request bodies that carry credentials, as the services'
// API documents name them: keys, tokens, passwords, secrets, and the
// provider credentials object. Only what the program sends under these is
// a secret of the run; a cost or a limit ("inputCostPerToken") is not.
constexpr std::string_view kCredentialMembers[] = {"api_key",      "access_key", "secret_key", "service_account_json",
                                                   "clientSecret", "password",   "privateKey", "token"};
constexpr std::string_view kCredentialObject = "credentials";
// A credentials object's plain settings.
constexpr std::string_view kCredentialSettings[] = {"type", "region", "api_version", "project_id", "location"};

template <std::size_t N>
bool Named(const std::string_view (&names)[N], std::string_view key) {
  return std::find(std::begin(names), std::end(names), key) != std::end(names);
}

// Every string of a credential's value.
void CollectStrings(const JDoc& doc, const JNode& n, std::vector<std::string>& out) {
  if (n.kind == JKind::String) {
    out.push_back(StringValue(n));
  } else if (n.kind == JKind::Array) {
    for (uint32_t i = 0; i < n.count; ++i) CollectStrings(doc, doc.Elem(n, i), out);
  } else if (n.kind == JKind::Object) {
    for (uint32_t i = 0; i < n.count; ++i) CollectStrings(doc, doc.Val(n, i), out);
  }
}

void CollectSecretValues(const JDoc& doc, const JNode& n, std::vector<std::string>& out) {
  if (n.kind == JKind::Array) {
    for (uint32_t i = 0; i < n.count; ++i) CollectSecretValues(doc, doc.Elem(n, i), out);
  } else if (n.kind == JKind::Object) {
    for (uint32_t i = 0; i < n.count; ++i) {
      const std::string key = StringValue(doc.Key(n, i));
      const JNode& v = doc.Val(n, i);
      if (Named(kCredentialMembers, key)) {
        CollectStrings(doc, v, out);
      } else if (key == kCredentialObject && v.kind == JKind::Object) {
        for (uint32_t k = 0; k < v.count; ++k) {
          if (!Named(kCredentialSettings, StringValue(doc.Key(v, k)))) CollectStrings(doc, doc.Val(v, k), out);
        }
      } else {
        CollectSecretValues(doc, v, out);
      }
    }
  }
}

std::string RedactedOrWithheld(std::string_view body);

// The last pass over a whole dump: no registered secret survives, wherever
// it stands (a number, a key). Every part of the dump that is text (the
// request target, the status line, headers, bodies) has had the rules for
// bearer tokens and URL passwords applied already. The mask keeps a JSON
// text JSON.
std::string Scrub(std::string dump) {
  auto masks = core::KnownSecretRanges(dump);
  return masks.empty() ? dump : core::ApplyMasks(dump, masks);
}

}  // namespace

// The secrets a request carries: its bearer token and the values of its
// JSON body's credential members. They are remembered for the rest of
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

std::string ScrubLoggedJSON(std::string_view json) { return Scrub(RedactedOrWithheld(json)); }

namespace {

std::string EscapeDump(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0;;) {
    size_t end = text.find("\r\n", pos);
    out += core::EscapeControls(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) break;
    out += "\r\n";
    pos = end + 2;
  }
  return out;
}

}  // namespace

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
  // pipe gets the whole dump and a signal still ends a wait on it. On a
  // terminal the service's text is escaped as in all other output; the
  // dump's own line ends stay.
  (void)platform::WriteStd(2, fmt::format("{} \n{}\n", stamp, platform::StdIsTerminal(2) ? EscapeDump(text) : text));
}

namespace {

bool LooksLikeJSON(std::string_view body) {
  size_t i = body.find_first_not_of(" \t\r\n");
  return i != std::string_view::npos && (body[i] == '{' || body[i] == '[');
}

bool LooksLikeXML(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  size_t i = body.find_first_not_of(" \t\r\n");
  return i != std::string_view::npos && body[i] == '<';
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

// The name of an element or attribute without its namespace prefix.
std::string_view LocalName(std::string_view name) {
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool XMLNameEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>' || c == '='; }

// Where the document type declaration at `lt` ends, read as the XML reader
// reads it: each "<!" inside opens a declaration its next ">" closes, and
// quoted values, comments, processing instructions and ignored sections
// ("<![IGNORE[ ... ]]>") are skipped whole, so the "[", "]", "<" or ">" they
// hold end nothing. The document's elements after it are then walked as
// elements, not shown as the declaration's text.
size_t DeclarationEnd(std::string_view xml, size_t lt) {
  const auto past = [&](size_t from, std::string_view close) {
    const size_t end = xml.find(close, from);
    return end == std::string_view::npos ? xml.size() : end + close.size();
  };
  size_t depth = 0;
  for (size_t i = lt + 2; i < xml.size();) {
    const std::string_view rest = xml.substr(i);
    if (rest.starts_with("<![")) {
      size_t open = 1;
      for (i += 3; i < xml.size() && open > 0;) {
        if (xml.compare(i, 3, "<![") == 0) {
          ++open, i += 3;
        } else if (xml.compare(i, 3, "]]>") == 0) {
          --open, i += 3;
        } else {
          ++i;
        }
      }
    } else if (rest.starts_with("<!--")) {
      i = past(i + 4, "-->");
    } else if (rest.starts_with("<!")) {
      ++depth, i += 2;
    } else if (rest.starts_with("<?")) {
      i = past(i + 2, "?>");
    } else if (rest[0] == '"' || rest[0] == '\'') {
      i = past(i + 1, rest.substr(0, 1));
    } else if (rest[0] == '>') {
      if (depth == 0) return i + 1;
      --depth, ++i;
    } else {
      ++i;
    }
  }
  return xml.size();
}

// An XML document the reader accepted, with the text of every element
// under a secret-named one (at any depth) and the value of every
// secret-named attribute masked, and everything else masked as free text.
// A number, a truth value or null there is shown. The reader bounded its
// depth, so the stack of open elements is bounded too; the walk is one pass
// over the text. Where the walk loses the document's structure (an end tag
// that closes no open element), the whole body is masked as free text.
std::string RedactXML(std::string_view xml) {
  std::string out;
  out.reserve(xml.size());
  struct Open {
    std::string_view name;
    bool secret;
  };
  std::vector<Open> open;
  size_t secret_open = 0;
  auto hidden = [](std::string_view t) {
    const size_t first = t.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return false;
    return !core::IsPlainValue(t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1));
  };
  auto text = [&](std::string_view t) {
    if (secret_open > 0 && hidden(t)) {
      out += core::kSecretMask;
    } else {
      out += core::MaskDumped(t);
    }
  };
  size_t pos = 0;
  while (pos < xml.size()) {
    size_t lt = xml.find('<', pos);
    if (lt == std::string_view::npos) {
      text(xml.substr(pos));
      break;
    }
    text(xml.substr(pos, lt - pos));
    std::string_view rest = xml.substr(lt);
    auto through = [&](std::string_view lead, std::string_view close) {
      size_t end = xml.find(close, lt + lead.size());
      return end == std::string_view::npos ? xml.size() : end + close.size();
    };
    if (rest.starts_with("<![CDATA[")) {
      size_t end = xml.find("]]>", lt + 9);
      out += "<![CDATA[";
      text(xml.substr(lt + 9, end == std::string_view::npos ? std::string_view::npos : end - lt - 9));
      if (end == std::string_view::npos) break;
      out += "]]>";
      pos = end + 3;
      continue;
    }
    if (rest.starts_with("<!--") || rest.starts_with("<?") || rest.starts_with("<!")) {
      size_t end = rest.starts_with("<!--") ? through("<!--", "-->") : rest.starts_with("<?") ? through("<?", "?>") : 0;
      if (end == 0) end = DeclarationEnd(xml, lt);
      out += core::MaskDumped(xml.substr(lt, end - lt));
      pos = end;
      continue;
    }
    if (rest.starts_with("</")) {
      size_t end = through("</", ">");
      std::string_view name = xml.substr(lt + 2, end - lt - 2);
      while (!name.empty() && (XMLNameEnd(name.back()))) name.remove_suffix(1);
      if (open.empty() || open.back().name != name) return core::MaskDumped(xml);
      out.append(xml.substr(lt, end - lt));
      if (open.back().secret) --secret_open;
      open.pop_back();
      pos = end;
      continue;
    }
    // A start tag: its name, then its attributes.
    size_t i = lt + 1;
    while (i < xml.size() && !XMLNameEnd(xml[i])) ++i;
    const std::string_view name = xml.substr(lt + 1, i - lt - 1);
    const bool secret = core::IsSecretName(LocalName(name));
    out.append(xml.substr(lt, i - lt));
    bool closed = false;
    std::string_view attr;  // the attribute whose value comes next
    while (i < xml.size()) {
      char c = xml[i];
      if (c == '>') {
        out += c;
        ++i;
        break;
      }
      if (c == '/' && i + 1 < xml.size() && xml[i + 1] == '>') {
        out += "/>";
        i += 2;
        closed = true;
        break;
      }
      if (c == '"' || c == '\'') {
        // An attribute's value, masked whole under a secret name.
        size_t end = xml.find(c, i + 1);
        if (end == std::string_view::npos) end = xml.size();
        std::string_view value = xml.substr(i + 1, end - i - 1);
        out += c;
        if ((secret || secret_open > 0 || core::IsSecretName(LocalName(attr))) && hidden(value)) {
          out += core::kSecretMask;
        } else {
          out += core::MaskDumped(value);
        }
        if (end < xml.size()) out += c;
        i = end + 1;
        attr = {};
        continue;
      }
      if (!XMLNameEnd(c)) {
        size_t start = i;
        while (i < xml.size() && !XMLNameEnd(xml[i]) && xml[i] != '"' && xml[i] != '\'') ++i;
        attr = xml.substr(start, i - start);
        out.append(attr);
        continue;
      }
      out += c;
      ++i;
    }
    if (!closed) {
      open.push_back({name, secret});
      if (secret) ++secret_open;
    }
    pos = i;
  }
  return out;
}

bool FormContentType(std::string_view ct) {
  constexpr std::string_view kForm = "application/x-www-form-urlencoded";
  const size_t first = ct.find_first_not_of(" \t");
  return first != std::string_view::npos && ct.size() - first >= kForm.size() &&
         core::EqualFold(ct.substr(first, kForm.size()), kForm) &&
         (ct.size() - first == kForm.size() || ct[first + kForm.size()] == ';' || ct[first + kForm.size()] == ' ');
}

std::string DumpBody(const httpx::Headers& h, const std::string& body) {
  if (body.empty()) return body;
  auto ct = h.Get("Content-Type");
  if (ct && IsJSONContentType(*ct)) return RedactedOrWithheld(body);
  if (ct && FormContentType(*ct)) return core::MaskFormFields(body);
  // A body is read by what it is, whatever its type says: JSON sent as text
  // is masked as JSON, and so is XML.
  if (LooksLikeJSON(body)) {
    if (JDoc::Parse(body) || !ct || ct->empty()) return RedactedOrWithheld(body);
  } else if (LooksLikeXML(body)) {
    if (CheckXML(body)) return RedactXML(body);
    // A document with a NUL in it was walked as XML once, its secret-named
    // elements hidden whether closed or not; as free text they would show.
    if ((ct && IsXMLContentType(*ct)) || body.find('\0') != std::string::npos)
      return fmt::format("[body withheld: not readable as XML, {} bytes]", body.size());
  } else if (ct && IsXMLContentType(*ct)) {
    return fmt::format("[body withheld: not readable as XML, {} bytes]", body.size());
  }
  return core::MaskDumped(body);
}

void DumpHeaders(std::string& out, const httpx::Headers& h) {
  std::vector<std::pair<std::string, std::string>> hs;
  for (const auto& [k, v] : h.entries()) hs.emplace_back(CanonicalHeaderKey(k), v);
  std::stable_sort(hs.begin(), hs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [k, v] : hs) {
    const bool hide = SecretHeader(k) && !core::IsPlainValue(v);
    out += fmt::format("{}: {}\r\n", k, hide ? std::string(core::kSecretMask) : core::MaskDumped(v));
  }
}

}  // namespace

std::string DumpRequest(const httpx::Request& req) {
  RegisterRequestSecrets(req);
  auto parts = ParseURL(req.url);
  std::string target = "/";
  std::string host;
  if (parts) {
    target = core::MaskShown(parts->path.empty() ? "/" : parts->path);
    if (!parts->query.empty()) target += "?" + core::MaskFormFields(parts->query);
    host = parts->host;
    // The user name and password of the URL are not part of the host.
    if (size_t at = host.rfind('@'); at != std::string::npos) host = host.substr(at + 1);
  }
  std::string out = fmt::format("{} {} HTTP/1.1\r\nHost: {}\r\n", req.method, target, host);
  DumpHeaders(out, req.headers);
  out += "\r\n";
  if (req.body) out += DumpBody(req.headers, *req.body);
  return Scrub(std::move(out));
}

std::string DumpResponse(const httpx::Response& resp) {
  std::string proto = resp.proto.empty() ? "HTTP/1.1" : resp.proto;
  std::string status = resp.status_text.empty() ? StandardStatusText(resp.status) : resp.status_text;
  std::string out = fmt::format("{} {}\r\n", proto, core::MaskDumped(status));
  DumpHeaders(out, resp.headers);
  out += "\r\n";
  out += DumpBody(resp.headers, resp.body);
  return Scrub(std::move(out));
}

}  // namespace clients::runtime
