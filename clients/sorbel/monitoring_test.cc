// The monitoring operations against a loopback deployment: the OPTIONS probes
// and the GET reads of the monitoring paths, and how their untyped replies
// decode.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/sorbel/api_default_api.h"
#include "clients/sorbel/api_pyctuator_api.h"
#include "clients/sorbel/fixture.h"

namespace {

using namespace sorbel_test;
using T = SorbelTest;

TEST_F(T, MonitoringRequestShapes) {
  auto probe = [](auto op) {
    return [op](T& t) { return St((*t.api().DefaultAPI.*op)(t.ctx()).Execute()); };
  };
  using D = sorbel::DefaultAPI;
  ExpectShapes(*this, {
      {"dump", probe(&D::OptionsMonitoringDumpOptions), "OPTIONS", "/monitoring/dump", "", std::nullopt},
      {"env", probe(&D::OptionsMonitoringEnvOptions), "OPTIONS", "/monitoring/env", "", std::nullopt},
      {"health", probe(&D::OptionsMonitoringHealthOptions), "OPTIONS", "/monitoring/health", "", std::nullopt},
      {"httptrace", probe(&D::OptionsMonitoringHttptraceOptions), "OPTIONS", "/monitoring/httptrace", "",
       std::nullopt},
      {"info", probe(&D::OptionsMonitoringInfoOptions), "OPTIONS", "/monitoring/info", "", std::nullopt},
      {"logfile", probe(&D::OptionsMonitoringLogfileOptions), "OPTIONS", "/monitoring/logfile", "", std::nullopt},
      {"loggers", probe(&D::OptionsMonitoringLoggersOptions), "OPTIONS", "/monitoring/loggers", "", std::nullopt},
      {"metrics", probe(&D::OptionsMonitoringMetricsOptions), "OPTIONS", "/monitoring/metrics", "", std::nullopt},
      {"threaddump", probe(&D::OptionsMonitoringThreaddumpOptions), "OPTIONS", "/monitoring/threaddump", "",
       std::nullopt},
      {"trace", probe(&D::OptionsMonitoringTraceOptions), "OPTIONS", "/monitoring/trace", "", std::nullopt},
      {"index", [](T& t) { return St(t.api().PyctuatorAPI->GetEndpointsMonitoringGet(t.ctx()).Execute()); }, "GET",
       "/monitoring/", "", std::nullopt},
      {"health read", [](T& t) { return St(t.api().PyctuatorAPI->GetHealthMonitoringHealthGet(t.ctx()).Execute()); },
       "GET", "/monitoring/health", "", std::nullopt},
      {"info read", [](T& t) { return St(t.api().PyctuatorAPI->GetInfoMonitoringInfoGet(t.ctx()).Execute()); },
       "GET", "/monitoring/info", "", std::nullopt},
      {"readiness",
       [](T& t) { return St(t.api().PyctuatorAPI->GetReadinessMonitoringReadinessGet(t.ctx()).Execute()); }, "GET",
       "/monitoring/readiness", "", std::nullopt},
  });
}

TEST_F(T, MonitoringReplies) {
  auto health = [](T& t) { return t.api().PyctuatorAPI->GetHealthMonitoringHealthGet(t.ctx()).Execute(); };
  auto info = [](T& t) { return t.api().PyctuatorAPI->GetInfoMonitoringInfoGet(t.ctx()).Execute(); };
  struct Case {
    const char* name;
    bool info;  // the info read, else the health read
    testkit::Reply reply;
    const char* err;   // the error text; nullptr: succeeds
    const char* data;  // the result as JSON; nullptr: absent
  } cases[] = {
      {"empty", false, testkit::Reply::Text(200, "", "application/json"), nullptr, nullptr},
      {"null", false, testkit::Reply::Text(200, "null", "application/json"), nullptr, nullptr},
      {"a zone-less time in a free value arrives unchanged", false,
       testkit::Reply::Text(200, R"({"status":"UP","at":"2024-05-01T12:00:00"})", "application/json"), nullptr,
       R"({"at":"2024-05-01T12:00:00","status":"UP"})"},
      {"plain text", false, testkit::Reply::Text(200, "UP", "text/plain"), "undefined response type", nullptr},
      {"not ready", false, testkit::Reply::Text(503, R"({"status":"DOWN"})", "application/json"),
       "503 Service Unavailable", nullptr},
      {"validation is not decoded", false, testkit::Reply::Text(422, R"({"detail":[]})", "application/json"),
       "422 Unprocessable Entity", nullptr},
      {"info: empty object", true, testkit::Reply::Text(200, "{}", "application/json"), nullptr, "{}"},
      {"info: null", true, testkit::Reply::Text(200, "null", "application/json"), nullptr, nullptr},
      {"info: a list", true, testkit::Reply::Text(200, "[1]", "application/json"),
       "json: cannot unmarshal array into value of type map", nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer(c.reply);
    std::optional<std::string> data;
    core::Status st = core::Ok();
    if (c.info) {
      auto r = info(*this);
      st = St(r);
      if (r && r->Data) {
        auto j = nlohmann::json::object();
        for (const auto& [k, v] : *r->Data) j[k] = v.Value();
        data = j.dump();
      }
    } else {
      auto r = health(*this);
      st = St(r);
      if (r && r->Data) data = r->Data->Dump();
    }
    if (c.err) {
      const auto* e = APIError(st);
      ASSERT_NE(e, nullptr) << ErrText(st);
      EXPECT_EQ(e->Error(), c.err);
      EXPECT_EQ(e->Body(), c.reply.body);
      continue;
    }
    ASSERT_TRUE(st) << ErrText(st);
    EXPECT_EQ(data.has_value(), c.data != nullptr);
    if (c.data && data) { EXPECT_EQ(*data, c.data); }
  }
}

}  // namespace
