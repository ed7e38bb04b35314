/*
 * Wraps ready-made messages in closures that the loop later runs, optionally after a delay.
 */
#include "internal/tui/msg.h"

namespace tui {

Cmd Batch(std::vector<Cmd> cmds) {
  std::vector<Cmd> kept;
  for (auto& c : cmds) {
    if (c) kept.push_back(std::move(c));
  }
  if (kept.empty()) return {};
  if (kept.size() == 1) return std::move(kept.front());
  // The captured list is copied on each call, so running the command again yields the same batch.
  return Cmd{[kept = std::move(kept)]() -> Msg { return BatchMsg{kept}; }};
}

Cmd Quit() {
  return Cmd{[]() -> Msg { return QuitMsg{}; }};
}

Cmd Return(Msg m) {
  return Cmd{[m = std::move(m)]() { return m; }};
}

Cmd Tick(std::chrono::milliseconds delay, Msg m) {
  Cmd c = Return(std::move(m));
  c.delay = delay;
  return c;
}

}  // namespace tui
