// A facade-sized user of one generated tag: what a file that includes only
// the tag header it needs costs to compile.
#include "clients/synth/api_area00_api.h"

namespace synth_bench {

std::string ListFirst(const std::shared_ptr<clients::synth::Area00API>& api) {
  auto r = api->Op0000(core::Context::Background()).Page(1).Search("x").Execute();
  if (!r) return r.error().Text();
  if (!r->Data) return "empty";
  return r->Data->GetDocs().empty() ? "none" : r->Data->GetDocs()[0].GetId();
}

}  // namespace synth_bench
