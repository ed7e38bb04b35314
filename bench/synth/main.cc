// Links the whole synthetic client: every tag's service and every model.
#include <cstdio>

#include "clients/synth/client.h"

namespace synth_bench {
std::string ListFirst(const std::shared_ptr<clients::synth::Area00API>& api);
}

int main(int argc, char**) {
  auto client = clients::synth::NewAPIClient(clients::synth::NewConfiguration());
  std::puts(client ? "ok" : "no client");
  if (argc > 1) std::puts(synth_bench::ListFirst(client->Area00API).c_str());
  return 0;
}
