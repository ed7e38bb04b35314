#include "internal/corvane/agent_events.h"

#include <nlohmann/json.hpp>

#include "clients/runtime/json.h"

namespace corvane {
namespace {

std::optional<std::string> textAt(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string textForm(const nlohmann::json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

}  // namespace

std::optional<AgentStreamEvent> DecodeAgentStreamEvent(std::string_view data) {
  auto any = clients::runtime::Any::FromJSON(data);
  if (!any) return std::nullopt;
  const nlohmann::json& v = any->Value();
  if (!v.is_object()) return std::nullopt;
  auto type = textAt(v, "type");
  if (!type) return std::nullopt;
  AgentStreamEvent e;
  e.Type = std::move(*type);
  auto pit = v.find("payload");
  if (pit == v.end() || !pit->is_object()) return e;
  const nlohmann::json& p = *pit;
  e.PayloadJSON = p.dump();
  e.Delta = textAt(p, "delta");
  e.ToolName = textAt(p, "name");
  auto iit = p.find("input");
  if (iit == p.end() || !iit->is_object()) return e;
  const nlohmann::json& in = *iit;
  e.HasInput = true;
  for (const auto& [k, val] : in.items()) {
    if (val.is_string()) e.InputTexts.emplace(k, val.get<std::string>());
  }
  for (const char* key : {"path", "file_path", "pattern", "query"}) {
    if ((e.InputHint = textAt(in, key))) break;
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

std::string ToolLabel(const AgentStreamEvent& e) {
  std::string name = e.ToolName.value_or("");
  if (e.InputHint) return "[" + name + ": " + *e.InputHint + "]";
  return "[" + name + "]";
}

}  // namespace corvane
