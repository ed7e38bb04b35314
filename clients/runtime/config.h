// Client configuration and server selection shared by the generated clients.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"

namespace httpx {
class Client;
}

namespace clients::runtime {

struct ServerVariable {
  std::string Description;
  std::string DefaultValue;
  std::vector<std::string> EnumValues;
};

struct ServerConfiguration {
  std::string URL;
  std::string Description;
  std::map<std::string, ServerVariable> Variables;
};

class ServerConfigurations : public std::vector<ServerConfiguration> {
 public:
  using std::vector<ServerConfiguration>::vector;
  // The URL of server `index` with its placeholders filled.
  core::Result<std::string> URL(int index, const std::map<std::string, std::string>& variables = {}) const;
};

// A value stored under one of a client's context keys. The type name is what
// the server-selection errors report ("Invalid type string should be int").
using ContextValue = std::variant<int, std::string, std::map<std::string, int>, std::map<std::string, std::string>,
                                  std::map<std::string, std::map<std::string, std::string>>>;
std::string TypeName(const ContextValue& v);

// A context key of one client; two clients' keys never match each other.
class ContextKey {
 public:
  explicit constexpr ContextKey(const char* name) : name_(name) {}
  std::string String() const { return std::string("auth ") + name_; }
  const char* name() const { return name_; }

 private:
  const char* name_;
};

core::Context WithContextValue(const core::Context& ctx, const ContextKey& key, ContextValue value);
const ContextValue* ContextValueOf(const core::Context& ctx, const ContextKey& key);

// What differs between the generated clients.
struct ClientSpec {
  const char* name;  // "tamsel"
  bool byte_targets;
  const ContextKey* server_index;
  const ContextKey* operation_server_indices;
  const ContextKey* server_variables;
  const ContextKey* operation_server_variables;
  // Decodes a 422 body into the client's HTTPValidationError and renders its
  // problem list; nullptr when the client has none.
  core::Status (*decode_validation)(std::string_view body, bool xml, std::any& model, std::string& detail);
};

inline constexpr const char* kDefaultUserAgent = "corvane-openapi-gen/1.0.0/cpp";

struct Configuration {
  std::string Host;
  std::string Scheme;
  std::map<std::string, std::string> DefaultHeader;
  std::string UserAgent = kDefaultUserAgent;
  bool Debug = false;
  ServerConfigurations Servers{ServerConfiguration{"", "No description provided", {}}};
  std::map<std::string, ServerConfigurations> OperationServers;
  std::shared_ptr<httpx::Client> HTTPClient;
  const ClientSpec* spec = nullptr;

  void AddDefaultHeader(std::string name, std::string value) { DefaultHeader[std::move(name)] = std::move(value); }
  core::Result<std::string> ServerURL(int index, const std::map<std::string, std::string>& variables = {}) const {
    return Servers.URL(index, variables);
  }
  // The base URL of an operation (its key "CodeProjectsAPIService.GetProjects").
  core::Result<std::string> ServerURLWithContext(const core::Context* ctx, std::string_view operation) const;
};

}  // namespace clients::runtime
