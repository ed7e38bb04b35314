// The monitoring operations every service client carries, checked the same
// way for each: the OPTIONS probes and GET reads of the monitoring paths
// (what each request carries) and how their untyped replies decode.
// Header-only; for client tests.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/runtime/call.h"
#include "tests/testkit/client_checks.h"
#include "tests/testkit/fake_deployment.h"

namespace testkit {

// What one call gave: its status and its result as JSON ("<none>": absent).
struct MonitoringOutcome {
  core::Status status = core::Ok();
  std::string data;
};

namespace monitoring_detail {

inline std::string Text(const std::optional<clients::runtime::Any>& v) { return v ? v->Dump() : "<none>"; }
inline std::string Text(const std::optional<std::map<std::string, clients::runtime::Any>>& v) {
  if (!v) return "<none>";
  auto j = nlohmann::json::object();
  for (const auto& [k, e] : *v) j[k] = e.Value();
  return j.dump();
}
template <class R>
MonitoringOutcome Outcome(const R& r) {
  MonitoringOutcome o;
  o.status = St(r);
  o.data = r ? Text(r->Data) : "";
  return o;
}

}  // namespace monitoring_detail

struct MonitoringCall {
  const char* name;
  const char* method;
  const char* path;  // below the service root
  std::function<MonitoringOutcome()> call;
  bool info = false;  // the result is a map of free values
};

// The fourteen monitoring operations of `c`, called with `ctx`.
template <class Client>
std::vector<MonitoringCall> MonitoringCalls(Client& c, const core::Context& ctx) {
  using monitoring_detail::Outcome;
  auto d = c.DefaultAPI;
  auto p = c.PyctuatorAPI;
  return {
      {"dump", "OPTIONS", "/monitoring/dump", [=] { return Outcome(d->OptionsMonitoringDumpOptions(ctx).Execute()); }},
      {"env", "OPTIONS", "/monitoring/env", [=] { return Outcome(d->OptionsMonitoringEnvOptions(ctx).Execute()); }},
      {"health probe", "OPTIONS", "/monitoring/health",
       [=] { return Outcome(d->OptionsMonitoringHealthOptions(ctx).Execute()); }},
      {"httptrace", "OPTIONS", "/monitoring/httptrace",
       [=] { return Outcome(d->OptionsMonitoringHttptraceOptions(ctx).Execute()); }},
      {"info probe", "OPTIONS", "/monitoring/info",
       [=] { return Outcome(d->OptionsMonitoringInfoOptions(ctx).Execute()); }},
      {"logfile", "OPTIONS", "/monitoring/logfile",
       [=] { return Outcome(d->OptionsMonitoringLogfileOptions(ctx).Execute()); }},
      {"loggers", "OPTIONS", "/monitoring/loggers",
       [=] { return Outcome(d->OptionsMonitoringLoggersOptions(ctx).Execute()); }},
      {"metrics", "OPTIONS", "/monitoring/metrics",
       [=] { return Outcome(d->OptionsMonitoringMetricsOptions(ctx).Execute()); }},
      {"threaddump", "OPTIONS", "/monitoring/threaddump",
       [=] { return Outcome(d->OptionsMonitoringThreaddumpOptions(ctx).Execute()); }},
      {"trace", "OPTIONS", "/monitoring/trace",
       [=] { return Outcome(d->OptionsMonitoringTraceOptions(ctx).Execute()); }},
      {"index keeps its slash", "GET", "/monitoring/",
       [=] { return Outcome(p->GetEndpointsMonitoringGet(ctx).Execute()); }},
      {"health", "GET", "/monitoring/health", [=] { return Outcome(p->GetHealthMonitoringHealthGet(ctx).Execute()); }},
      {"info", "GET", "/monitoring/info", [=] { return Outcome(p->GetInfoMonitoringInfoGet(ctx).Execute()); }, true},
      {"readiness", "GET", "/monitoring/readiness",
       [=] { return Outcome(p->GetReadinessMonitoringReadinessGet(ctx).Execute()); }},
  };
}

// Every call against `fake` under `root`: the request it sends (no query, no
// body, no Content-Type, JSON accepted) and, for each kind of reply, its
// result or error. The untyped reads and the probes share one table; the info
// read differs where a map cannot hold the reply.
inline void ExpectMonitoring(FakeDeployment& fake, const std::string& root, const std::vector<MonitoringCall>& calls) {
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    fake.ClearRequests();
    fake.SetDefault(Reply::Text(200, "", "application/json"));
    auto o = c.call();
    ASSERT_TRUE(o.status) << ErrText(o.status);
    ExpectOneJsonRequest(fake, root, c.method, c.path, "", std::nullopt);
  }
  struct Case {
    const char* name;
    Reply reply;
    const char* error;  // nullptr: succeeds
    const char* data;   // the result; for the info read `info_data` when set
    const char* info_error = nullptr;
    const char* info_data = nullptr;
  } cases[] = {
      {"empty body", Reply::Text(200, "", "application/json"), nullptr, "<none>"},
      {"null", Reply::Text(200, "null", "application/json"), nullptr, "<none>"},
      {"empty object", Reply::Text(200, "{}", "application/json"), nullptr, "{}"},
      // Times stay as sent: only date-time fields take a zone-less time as UTC.
      {"zone-less time in a free value",
       Reply::Text(200, R"({"at":"2024-05-01T12:00:00","n":1.5})", "application/json"), nullptr,
       R"({"at":"2024-05-01T12:00:00","n":1.5})"},
      {"a list", Reply::Text(200, "[1,\"UP\"]", "application/json"), nullptr, "[1,\"UP\"]",
       "json: cannot unmarshal array into value of type map"},
      {"plain text", Reply::Text(200, "UP", "text/plain"), "undefined response type", nullptr},
      {"empty plain text", Reply::Text(200, "", "text/plain"), nullptr, "<none>"},
      {"no content type", Reply::Text(200, "UP", ""), "undefined response type", nullptr},
      {"not ready: nothing decoded", Reply::Text(503, R"({"status":"DOWN"})", "application/json"),
       "503 Service Unavailable", nullptr},
      {"validation is not decoded", Reply::Text(422, R"({"detail":[]})", "application/json"),
       "422 Unprocessable Entity", nullptr},
      {"not served", Reply::Text(404, R"({"detail":"Not Found"})", "application/json"), "404 Not Found", nullptr},
  };
  for (const auto& k : cases) {
    fake.SetDefault(k.reply);
    for (const auto& c : calls) {
      SCOPED_TRACE(std::string(k.name) + " / " + c.name);
      const char* error = c.info && k.info_error ? k.info_error : k.error;
      const char* data = c.info && k.info_data ? k.info_data : k.data;
      auto o = c.call();
      if (error) {
        ASSERT_FALSE(o.status);
        const auto* e = o.status.error().As<clients::runtime::GenericOpenAPIError>();
        ASSERT_NE(e, nullptr) << ErrText(o.status);
        EXPECT_EQ(e->Error(), error);
        EXPECT_EQ(e->Body(), k.reply.body);
        EXPECT_FALSE(e->Model().has_value());
        continue;
      }
      ASSERT_TRUE(o.status) << ErrText(o.status);
      EXPECT_EQ(o.data, data);
    }
  }
}

}  // namespace testkit
