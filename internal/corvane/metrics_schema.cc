/*
 * Turns the JSON text of a metrics file into MetricDescriptor records in one pass: parse the
 * document, check that the root is an array, then fill one descriptor per object. The first bad
 * entry or value ends the parse with an error, so no partial list is returned. A null root and an
 * empty array share a single error object, which IsEmptyMetricsSchema looks for in errors that
 * callers may have wrapped.
 */
#include "internal/corvane/metrics_schema.h"

#include <strings.h>
#include <charconv>

#include "clients/runtime/json.h"

namespace corvane {
namespace {

namespace rt = clients::runtime;

// Both empty cases and IsEmptyMetricsSchema must use this same object; a second error with equal
// text might not compare as the same.
const core::Error& errEmpty() {
  static const core::Error e = core::Error::New("metrics schema is empty");
  return e;
}

bool keyIs(const rt::JNode& key, const char* name) { return strcasecmp(rt::StringValue(key).c_str(), name) == 0; }

core::Status want(const rt::JNode& v, rt::JKind kind, const std::string& key) {
  if (v.kind == kind) return core::Ok();
  // The entry's key is the reply's.
  return core::Fail(core::Said({"entry key ", core::ServiceText(key),
                                std::string(": want ") + rt::KindName(kind) + ", got " + rt::KindName(v.kind)}));
}

}  // namespace

core::Result<std::vector<MetricDescriptor>> ParseMetricsSchema(std::string_view text) {
  auto doc = rt::JDoc::Parse(text);
  if (!doc) return core::Fail(doc.error());
  const rt::JNode& root = doc->root();
  if (root.kind == rt::JKind::Null) return core::Fail(errEmpty());
  if (root.kind != rt::JKind::Array) {
    return core::Fail(std::string("want an array of metric descriptors, got ") + rt::KindName(root.kind));
  }
  std::vector<MetricDescriptor> out;
  for (uint32_t i = 0; i < root.count; ++i) {
    const rt::JNode& e = doc->Elem(root, i);
    if (e.kind != rt::JKind::Object) {
      return core::Fail("entry " + std::to_string(i) + ": want an object, got " + rt::KindName(e.kind));
    }
    MetricDescriptor d;
    for (uint32_t k = 0; k < e.count; ++k) {
      const rt::JNode& key = doc->Key(e, k);
      const rt::JNode& v = doc->Val(e, k);
      const std::string name = rt::StringValue(key);
      // Stays null for keys that are not text fields, which lets the four text keys share one type
      // check and one assignment below.
      std::string* text_field = nullptr;
      if (keyIs(key, "metricId")) text_field = &d.MetricID;
      if (keyIs(key, "source")) text_field = &d.Source;
      if (keyIs(key, "description")) text_field = &d.Description;
      if (keyIs(key, "extractionHint")) text_field = &d.ExtractionHint;
      // Must come before the type checks, or {"importance": null} would fail as a non-number.
      if (v.kind == rt::JKind::Null) continue;  // as absent
      if (text_field != nullptr) {
        if (auto st = want(v, rt::JKind::String, name); !st) return core::Fail(st.error());
        *text_field = rt::StringValue(v);
      } else if (keyIs(key, "higherIsBetter")) {
        if (auto st = want(v, rt::JKind::Bool, name); !st) return core::Fail(st.error());
        d.HigherIsBetter = v.truth;
      } else if (keyIs(key, "importance")) {
        if (auto st = want(v, rt::JKind::Number, name); !st) return core::Fail(st.error());
        // Reads the digits from the node's own text, so the result does not depend on the locale.
        auto [p, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), d.Importance);
        if (ec != std::errc())
          return core::Fail(core::Said({"entry key ", core::ServiceText(name), ": number out of range"}));
      }
    }
    out.push_back(std::move(d));
  }
  if (out.empty()) return core::Fail(errEmpty());
  return out;
}

bool IsEmptyMetricsSchema(const core::Error& err) { return err.Is(errEmpty()); }

}  // namespace corvane
