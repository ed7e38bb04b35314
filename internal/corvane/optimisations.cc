// JSON forms of the optimisation records and the two conversions that have
// rules of their own: construct filters into the service's form, and the
// free-form best-solution map into records.
#include "internal/corvane/optimisations.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "clients/runtime/json.h"
#include "clients/runtime/model.h"
#include "clients/tamsel/model_generic_construct_filter.h"
#include "internal/corvane/fields.h"

namespace corvane {

namespace {

// An empty list gives null here, not the [] that ToJSONList gives for a page's docs.
Json textList(const std::vector<std::string>& items) { return items.empty() ? Json(nullptr) : Json(items); }

// Names a JSON kind for error texts. Null would fall into the default and be called a number, so
// callers deal with null before they get here.
const char* kindName(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::string: return "string";
    case nlohmann::json::value_t::boolean: return "bool";
    case nlohmann::json::value_t::array: return "array";
    case nlohmann::json::value_t::object: return "object";
    default: return "number";
  }
}

// Builds, for example, cannot read string as a number in "overall".runtime. The metric name passes
// through ServiceText because it comes from the reply, while key and want are the code's own
// words.
core::Status badField(const std::string& metric, const char* key, const nlohmann::json& v, const char* want) {
  // The metric's name is the reply's.
  return core::Fail(core::Said({std::string("cannot read ") + kindName(v) + " as " + want + " in \"",
                                core::ServiceText(metric), std::string("\".") + key}));
}

// Reads one metric's entry. A null entry gives a record with empty id and zeros, and so does an
// empty object; any other non-object is an error. Keys match exactly, case included, unlike the
// metrics schema.
core::Result<BestSolutionMetrics> decodeMetrics(const std::string& metric, const nlohmann::json& v) {
  BestSolutionMetrics m;
  if (v.is_null()) return m;
  if (!v.is_object()) {
    return core::Fail(core::Said(
        {std::string("cannot read ") + kindName(v) + " as a best solution in \"", core::ServiceText(metric), "\""}));
  }
  // This json type keeps object keys sorted, so when several fields are bad the one reported is
  // the first by key: cpu before runtime, whatever their order in the reply.
  for (const auto& [key, val] : v.items()) {
    if (val.is_null()) continue;
    if (key == "solutionId") {
      if (!val.is_string()) return core::Fail(badField(metric, "solutionId", val, "text").error());
      m.SolutionID = val.get<std::string>();
    } else if (key == "solutionNumber") {
      // Whole numbers come in three forms. 2 is taken as it is; 9223372036854775808, one above the
      // signed maximum, is held at 9223372036854775807; and 2.0, which the parser stores as a
      // float, goes through the next branch.
      if (val.is_number_integer()) {
        m.SolutionNumber =
            val.is_number_unsigned() && val.get<std::uint64_t>() > INT64_MAX ? INT64_MAX : val.get<std::int64_t>();
      } else if (val.is_number_float() && std::trunc(val.get<double>()) == val.get<double>() &&
                 std::fabs(val.get<double>()) < 9.2e18) {
        // The cast is defined because the branch has limited the size to under 9.2e18, just inside
        // the signed 64-bit range of about 9.22e18. The same test turns away infinity, and the
        // trunc comparison turns away 1.5.
        m.SolutionNumber = static_cast<std::int64_t>(val.get<double>());
      } else {
        return core::Fail(badField(metric, "solutionNumber", val, "an integer").error());
      }
    } else if (key == "runtime" || key == "cpu" || key == "memory" || key == "totalImprovement") {
      // The four measures share one type check; integers and floats both pass and are stored as
      // double, so 3 becomes 3.0.
      if (!val.is_number()) return core::Fail(badField(metric, key.c_str(), val, "a number").error());
      const double d = val.get<double>();
      if (key == "runtime") m.Runtime = d;
      if (key == "cpu") m.CPU = d;
      if (key == "memory") m.Memory = d;
      if (key == "totalImprovement") m.TotalImprovement = d;
    }
  }
  return m;
}

}  // namespace

Json ToJSON(const OptimisationConstruct& c) {
  Json j = Json::object();
  j["constructId"] = c.ConstructID;
  j["specIds"] = textList(c.SpecIDs);
  return j;
}

Json ToJSON(const OptimisationResponse& o) {
  Json j = Json::object();
  j["id"] = o.ID;
  j["name"] = o.Name;
  j["projectId"] = o.ProjectID;
  putText(j, "processId", o.ProcessID);
  putText(j, "hardwareId", o.HardwareID);
  j["userId"] = o.UserID;
  putText(j, "customWorkerName", o.CustomWorkerName);
  j["evaluationRepetitions"] = o.EvaluationRepetitions;
  // The key is left out when there are no constructs, so a reader sees a missing key and not an
  // empty list.
  if (!o.Constructs.empty()) j["constructs"] = ToJSONList(o.Constructs);
  putText(j, "createdAt", o.CreatedAt);
  putText(j, "updatedAt", o.UpdatedAt);
  return j;
}

Json ToJSON(const PaginatedOptimisationsResponse& p) {
  Json j = Json::object();
  j["docs"] = ToJSONList(p.Docs);
  j["totalDocs"] = p.TotalDocs;
  j["limit"] = p.Limit;
  j["page"] = p.Page;
  j["totalPages"] = p.TotalPages;
  j["pagingCounter"] = p.PagingCounter;
  j["hasPrevPage"] = p.HasPrevPage;
  j["hasNextPage"] = p.HasNextPage;
  return j;
}

Json ToJSON(const ProcessStatusResponse& s) {
  Json j = Json::object();
  j["status"] = s.Status;
  putText(j, "message", s.Message);
  // Tests whether a value is present, not whether it is zero: a progress of 0 is still written.
  if (s.Progress) j["progress"] = *s.Progress;
  putText(j, "startedAt", s.StartedAt);
  putText(j, "completedAt", s.CompletedAt);
  return j;
}

// Keys are written in the order they are assigned, and the test compares the exact text, so moving
// a line here changes the output. All six fields are written even at zero.
Json ToJSON(const BestSolutionMetrics& m) {
  Json j = Json::object();
  j["solutionId"] = m.SolutionID;
  j["solutionNumber"] = m.SolutionNumber;
  j["runtime"] = m.Runtime;
  j["cpu"] = m.CPU;
  j["memory"] = m.Memory;
  j["totalImprovement"] = m.TotalImprovement;
  return j;
}

Json ToJSON(const BestSolutionsResponse& b) {
  // Starts as an object so that a response without metrics is written as {} and not as null.
  Json best = Json::object();
  for (const auto& [metric, m] : b.BestSolutions) best[metric] = ToJSON(m);
  Json j = Json::object();
  j["bestSolutions"] = std::move(best);
  return j;
}

Json ToJSON(const SolutionItem& i) {
  Json j = Json::object();
  j["constructId"] = i.ConstructID;
  j["specId"] = i.SpecID;
  return j;
}

Json ToJSON(const SolutionResultStats& s) {
  Json j = Json::object();
  j["mean"] = s.Mean;
  j["meanAdjusted"] = s.MeanAdjusted;
  j["std"] = s.Std;
  j["min"] = s.Min;
  j["max"] = s.Max;
  return j;
}

// Each of the two maps is written only when it has entries, so results with neither come out as
// {}. That differs from a Solution without Results, which has no results key at all.
Json ToJSON(const SolutionResults& r) {
  Json j = Json::object();
  if (!r.Values.empty()) {
    Json values = Json::object();
    for (const auto& [metric, list] : r.Values) values[metric] = Json(list);
    j["values"] = std::move(values);
  }
  if (!r.Stats.empty()) {
    Json stats = Json::object();
    for (const auto& [metric, s] : r.Stats) stats[metric] = ToJSON(s);
    j["stats"] = std::move(stats);
  }
  return j;
}

Json ToJSON(const Solution& s) {
  Json j = Json::object();
  j["id"] = s.ID;
  j["optimisationId"] = s.OptimisationID;
  j["number"] = s.Number;
  j["status"] = s.Status;
  if (!s.Items.empty()) j["items"] = ToJSONList(s.Items);
  if (s.Results) j["results"] = ToJSON(*s.Results);
  putText(j, "createdAt", s.CreatedAt);
  putText(j, "updatedAt", s.UpdatedAt);
  return j;
}

Json ToJSON(const PaginatedSolutionsResponse& p) {
  Json j = Json::object();
  j["docs"] = ToJSONList(p.Docs);
  j["totalDocs"] = p.TotalDocs;
  j["limit"] = p.Limit;
  j["page"] = p.Page;
  j["totalPages"] = p.TotalPages;
  j["pagingCounter"] = p.PagingCounter;
  j["hasPrevPage"] = p.HasPrevPage;
  j["hasNextPage"] = p.HasNextPage;
  return j;
}

// Sends the filters through the generated model and back: dump to text, decode as
// GenericConstructFilter, then marshal. The decoding is the validation, so a filter type the model
// does not know fails here, before any request. The wire text is the model's own form; its key
// order can differ from the input's, with params ahead of type.
core::Result<std::string> OptimisationFilterWire(const std::vector<Json>& filter) {
  std::vector<clients::tamsel::GenericConstructFilter> decoded;
  if (auto st = clients::runtime::Unmarshal(decoded, Json(filter).dump()); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to convert optimisation filter"));
  }
  auto wire = clients::runtime::Marshal(decoded);
  if (!wire) return core::Fail(core::Wrap(wire.error(), "failed to marshal optimisation filter"));
  return std::move(*wire);
}

// Every error carries the same prefix, whether the text is not JSON, the top level is not an
// object or one entry is bad. A null document gives an empty map.
core::Result<BestSolutionsResponse> DecodeBestSolutions(const std::string& text) {
  auto doc = clients::runtime::Any::FromJSON(text);
  if (!doc) return core::Fail(core::Wrap(doc.error(), "failed to decode best solution response"));
  BestSolutionsResponse out;
  const nlohmann::json& v = doc->Value();
  if (v.is_null()) return out;
  if (!v.is_object()) {
    return core::Fail(core::Wrap(core::Error::New(std::string("cannot read ") + kindName(v) + " as a map"),
                                 "failed to decode best solution response"));
  }
  for (const auto& [metric, entry] : v.items()) {
    // One unreadable entry fails the whole response. A null entry is kept as a metric with a zero
    // record, so its name still shows in the output.
    auto m = decodeMetrics(metric, entry);
    if (!m) return core::Fail(core::Wrap(m.error(), "failed to decode best solution response"));
    out.BestSolutions[metric] = std::move(*m);
  }
  return out;
}

}  // namespace corvane
