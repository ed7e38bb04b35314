#include "internal/corvane/agent_events.h"

#include <nlohmann/json.hpp>

#include "clients/runtime/call.h"
#include "clients/runtime/json.h"
#include "internal/core/strconv.h"
#include "internal/corvane/event_stream.h"
#include "internal/corvane/guard.h"
#include "internal/httpx/sse.h"

namespace corvane {
namespace {

std::optional<std::string> textAt(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string textForm(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// The media type of a Content-Type value, without parameters, lower-cased.
std::string mediaType(std::string_view ct) {
  ct = ct.substr(0, ct.find(';'));
  while (!ct.empty() && (ct.back() == ' ' || ct.back() == '\t')) ct.remove_suffix(1);
  while (!ct.empty() && (ct.front() == ' ' || ct.front() == '\t')) ct.remove_prefix(1);
  std::string out(ct);
  for (auto& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// Stops a 200 reply that is no event stream before its first line is read,
// so a page of some other kind never reaches a session as events.
class EventStreamOnly final : public httpx::Transport {
 public:
  explicit EventStreamOnly(std::shared_ptr<httpx::Transport> base) : base_(std::move(base)) {}
  core::Result<httpx::Response> RoundTrip(const core::Context& ctx, httpx::Request& req) override {
    if (req.on_body) {
      req.on_body = [this, inner = std::move(req.on_body)](const httpx::Response& head, std::string_view piece) {
        if (head.status == 200 && mediaType(head.headers.Get("Content-Type").value_or("")) != "text/event-stream") {
          refused = true;
          return false;
        }
        return inner(head, piece);
      };
    }
    return base_->RoundTrip(ctx, req);
  }
  bool refused = false;

 private:
  std::shared_ptr<httpx::Transport> base_;
};

}  // namespace

std::optional<AgentStreamEvent> DecodeAgentStreamEvent(std::string_view data) {
  auto e = ReadAgentStreamEvent(data);
  if (!e || e->Unknown) return std::nullopt;
  return std::move(*e);
}

core::Result<AgentStreamEvent> ReadAgentStreamEvent(std::string_view data) {
  auto unknown = [data] {
    AgentStreamEvent u;
    u.Unknown = true;
    u.Raw = std::string(data);
    return u;
  };
  // Text that is not JSON is no event, as JSON of another shape is none; JSON
  // that the reader will not hold (nested too deep, ill-formed UTF-8) is an
  // event that could not be read.
  if (auto doc = clients::runtime::JDoc::Parse(data); !doc && !doc.error().Is(clients::runtime::ErrJSONTooDeep())) {
    return unknown();
  }
  auto any = clients::runtime::Any::FromJSON(data);
  if (!any) return core::Fail(any.error());
  const nlohmann::json& v = any->Value();
  auto type = v.is_object() ? textAt(v, "type") : std::nullopt;
  if (!type) return unknown();
  AgentStreamEvent e;
  e.Type = std::move(*type);
  auto pit = v.find("payload");
  if (pit == v.end() || !pit->is_object()) return e;
  const nlohmann::json& p = *pit;
  e.PayloadJSON = p.dump();
  e.Delta = textAt(p, "delta");
  e.ToolName = textAt(p, "name");
  e.Message = textAt(p, "message");
  if (!e.Message) e.Message = textAt(p, "error");
  e.Status = textAt(p, "status");
  auto iit = p.find("input");
  if (iit == p.end() || !iit->is_object()) return e;
  const nlohmann::json& in = *iit;
  e.HasInput = true;
  for (const auto& [k, val] : in.items()) {
    if (val.is_string()) e.InputTexts.emplace(k, val.get<std::string>());
  }
  for (std::string_view key : kToolHintKeys) {
    if ((e.InputHint = textAt(in, std::string(key).c_str()))) break;
  }
  e.Question = textAt(in, "question");
  const nlohmann::json* list = nullptr;
  if (auto o = in.find("options"); o != in.end() && o->is_array()) {
    list = &*o;
  } else if (auto c = in.find("choices"); c != in.end() && c->is_array()) {
    list = &*c;
  }
  if (!list) return e;
  int number = 0;
  for (const auto& opt : *list) {
    ++number;
    if (opt.is_string()) {
      e.Options.push_back({number, opt.get<std::string>(), std::nullopt});
    } else if (opt.is_object()) {
      auto label = opt.find("label");
      if (label == opt.end() || label->is_null()) label = opt.find("name");
      if (label == opt.end() || label->is_null()) continue;
      QuestionOption q{number, textForm(*label), std::nullopt};
      if (auto d = opt.find("description"); d != opt.end()) q.Description = textForm(*d);
      e.Options.push_back(std::move(q));
    }
  }
  return e;
}

core::Status ReadAgentEventStream(const core::Context& ctx, std::shared_ptr<httpx::Transport> transport,
                                  const std::string& url, std::chrono::nanoseconds idle, const std::string& what,
                                  const AgentStreamHandlers& handlers, size_t max_event) {
  // The key comes from the transport, which keeps it to the stream's own
  // origin across redirects.
  auto req = httpx::NewEventStreamRequest(url, "");
  if (!req) return core::Fail(core::Wrap(req.error(), "failed to create request"));
  if (handlers.OnConnect) handlers.OnConnect(url);
  auto guard = std::make_shared<EventStreamOnly>(std::move(transport));
  const httpx::Client client(guard);
  httpx::StreamOptions opts;
  opts.idle_timeout = idle;
  opts.max_line = max_event;
  opts.on_skipped = [&](size_t length) {
    if (handlers.OnBadEvent) {
      handlers.OnBadEvent("an event of the " + what + " was skipped: it is " + std::to_string(length) +
                          " bytes long, more than the " + httpx::SizeText(max_event) + " an event may hold");
    }
  };
  auto resp = httpx::ReadStreamLines(ctx, client, std::move(*req), opts, [&](std::string_view line) {
    auto data = httpx::EventData(line);
    if (!data) return true;
    auto ev = ReadAgentStreamEvent(*data);
    if (!ev) {
      // The reader's words, which quote none of the bytes it could not read.
      if (handlers.OnBadEvent)
        handlers.OnBadEvent("an event of the " + what + " could not be read: " + ev.error().Text());
      return true;
    }
    if (ev->Unknown) return true;  // not an event: skipped without a word
    return handlers.OnEvent ? handlers.OnEvent(*ev) : true;
  });
  if (!resp) {
    if (resp.error().As<httpx::StreamReadError>()) return core::Fail(core::Wrap(resp.error(), "error reading stream"));
    return core::Fail(core::Wrap(resp.error(), "failed to connect to " + what));
  }
  if (resp->status != 200) {
    // The status alone: a refused stream's body is not the user's business.
    const std::string words = what + " returned status " + std::to_string(resp->status);
    return core::Fail(core::WrapText(StatusError(resp->status, ""), words));
  }
  const std::string type = resp->headers.Get("Content-Type").value_or("");
  if (guard->refused || mediaType(type) != "text/event-stream") {
    return core::Fail(core::Said(
        {what + " answered with content type ", core::ServiceText(core::Quote(type)), ", not an event stream"}));
  }
  return core::Ok();
}

std::string EventDebugLine(const AgentStreamEvent& e) {
  // Service text: the printer masks the whole line where it is written.
  return "[DEBUG] Event: " + e.Type + " | Payload: " + clients::runtime::ScrubLoggedJSON(e.PayloadJSON);
}

std::string EventDebugLine(const AgentStreamEvent& e, std::string_view delta) {
  if (!e.Delta || *e.Delta == delta) return EventDebugLine(e);
  // The payload is written as the reader dumped it, so the delta's own
  // spelling is found in it.
  AgentStreamEvent shown = e;
  const std::string was = "\"delta\":" + nlohmann::json(*e.Delta).dump();
  if (size_t at = shown.PayloadJSON.find(was); at != std::string::npos) {
    shown.PayloadJSON.replace(at, was.size(), "\"delta\":" + nlohmann::json(std::string(delta)).dump());
  }
  return EventDebugLine(shown);
}

std::string ToolText(std::string_view name, const std::optional<std::string>& hint) {
  // Service text, masked whole where it is shown (the printer, the screen).
  return hint ? std::string(name) + ": " + *hint : std::string(name);
}

std::string ToolLabel(std::string_view name, const std::optional<std::string>& hint) {
  return "[" + ToolText(name, hint) + "]";
}

std::string ToolLabel(const AgentStreamEvent& e) { return ToolLabel(e.ToolName.value_or(""), e.InputHint); }

}  // namespace corvane
