/*
 * Works out the base URL for an operation from the configured servers and the overrides a context
 * carries. ServerURLWithContext picks the server list, then an index and variables from the
 * context, and hands them to ServerConfigurations::URL, which checks the index and fills the
 * placeholders. Context overrides are stored and looked up by the address of a ContextKey, and
 * their type is checked only when they are read.
 */
#include "clients/runtime/config.h"

#include <fmt/format.h>

namespace clients::runtime {
namespace {

std::string ListText(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ' ';
    out += v[i];
  }
  return out + "]";
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  // Stepping past the inserted text keeps a replacement that contains `from` from being expanded
  // again. `from` must not be empty, or find would match forever; URL passes at least the two
  // braces.
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
}

}  // namespace

std::string TypeName(const ContextValue& v) {
  // The cases follow the order of the alternatives in ContextValue, so a change to one needs the
  // same change to the other.
  switch (v.index()) {
    case 0: return "int";
    case 1: return "string";
    case 2: return "map[string]int";
    case 3: return "map[string]string";
    default: return "map[string]map[string]string";
  }
}

core::Result<std::string> ServerConfigurations::URL(int index, const std::map<std::string, std::string>& vars) const {
  // The sign is tested before the cast, which would turn -1 into a huge index. An empty list fails
  // even for index 0, reported as "index 0 out of range -1".
  if (index < 0 || static_cast<size_t>(index) >= size())
    return core::Fail(fmt::format("index {} out of range {}", index, static_cast<int>(size()) - 1));
  const ServerConfiguration& s = (*this)[static_cast<size_t>(index)];
  std::string url = s.URL;
  for (const auto& [name, var] : s.Variables) {
    auto it = vars.find(name);
    if (it != vars.end()) {
      // An empty EnumValues accepts any value; otherwise the value must equal one entry exactly.
      bool ok = var.EnumValues.empty();
      for (const auto& e : var.EnumValues) ok = ok || e == it->second;
      if (!ok)
        return core::Fail(fmt::format("the variable {} in the server URL has invalid value {}. Must be {}", name,
                                      it->second, ListText(var.EnumValues)));
      ReplaceAll(url, "{" + name + "}", it->second);
    } else {
      // The default is used without a check against EnumValues.
      ReplaceAll(url, "{" + name + "}", var.DefaultValue);
    }
  }
  return url;
}

core::Context WithContextValue(const core::Context& ctx, const ContextKey& key, ContextValue value) {
  // The key's address is the identity, so a lookup must pass the same ContextKey object, not an
  // equal copy.
  return ctx.WithValue(&key, std::make_shared<const ContextValue>(std::move(value)));
}

const ContextValue* ContextValueOf(const core::Context& ctx, const ContextKey& key) {
  auto v = ctx.Value(&key);
  // The cast is unchecked and relies on WithContextValue having stored the value. The result is
  // null when the key is absent, and otherwise borrowed: the local shared_ptr ends here, so the
  // context must keep the value alive.
  return static_cast<const ContextValue*>(v.get());
}

core::Result<std::string> Configuration::ServerURLWithContext(const core::Context* ctx,
                                                              std::string_view operation) const {
  const ServerConfigurations* servers = &Servers;
  // An operation's own list replaces Servers entirely, and the index then counts within that list.
  if (auto it = OperationServers.find(std::string(operation)); it != OperationServers.end()) servers = &it->second;
  if (ctx == nullptr || spec == nullptr) return servers->URL(0, {});

  int index = 0;
  bool have_index = false;
  if (const ContextValue* v = ContextValueOf(*ctx, *spec->operation_server_indices)) {
    auto* m = std::get_if<std::map<std::string, int>>(v);
    if (m == nullptr) return core::Fail(fmt::format("Invalid type {} should be map[string]int", TypeName(*v)));
    // A map without this operation is no error; the general server_index is tried next, then 0.
    // With {"A.Get": 2}, "A.Get" uses server 2 and "A.List" falls through.
    if (auto it = m->find(std::string(operation)); it != m->end()) {
      index = it->second;
      have_index = true;
    }
  }
  if (!have_index) {
    if (const ContextValue* v = ContextValueOf(*ctx, *spec->server_index)) {
      auto* i = std::get_if<int>(v);
      if (i == nullptr) return core::Fail(fmt::format("Invalid type {} should be int", TypeName(*v)));
      index = *i;
    }
  }

  std::map<std::string, std::string> vars;
  bool have_vars = false;
  if (const ContextValue* v = ContextValueOf(*ctx, *spec->operation_server_variables)) {
    auto* m = std::get_if<std::map<std::string, std::map<std::string, std::string>>>(v);
    if (m == nullptr)
      return core::Fail(fmt::format(
          "ctx value of ContextOperationServerVariables has invalid type {} should be map[string]map[string]string",
          TypeName(*v)));
    if (auto it = m->find(std::string(operation)); it != m->end()) {
      // These replace the general server variables rather than merge with them, so a name left out
      // here takes its default.
      vars = it->second;
      have_vars = true;
    }
  }
  if (!have_vars) {
    if (const ContextValue* v = ContextValueOf(*ctx, *spec->server_variables)) {
      auto* m = std::get_if<std::map<std::string, std::string>>(v);
      if (m == nullptr)
        return core::Fail(fmt::format(
            "ctx value of ContextServerVariables has invalid type {} should be map[string]string", TypeName(*v)));
      vars = *m;
    }
  }
  return servers->URL(index, vars);
}

}  // namespace clients::runtime
