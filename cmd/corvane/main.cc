// The corvane entry point: run one command line under a context that Ctrl-C
// and SIGTERM cancel, on the process's own streams and environment.
#include <chrono>
#include <string>
#include <vector>

#include "internal/cliio/cliio.h"
#include "internal/commands/root.h"
#include "internal/platform/platform.h"

int main(int argc, char** argv) {
  platform::InitStreams();
  // A write that meets the file size limit then fails with an error, so the
  // configuration writer can remove its temporary file.
  platform::IgnoreFileSizeSignal();
  platform::HoldBackEndingSignalsInWrites();
  auto [signalled, stop] = platform::NotifyContext(core::Context::Background());
  // A run stuck after Ctrl-C (a write nobody takes that the system cannot
  // cancel) still ends soon, as an interrupted run does.
  platform::EndInterruptedRunWithin(std::chrono::seconds(2), core::ErrCanceled().Text());
  // A standard output that takes no more ends the run as a signal would,
  // also where the broken pipe is no signal (Windows, or SIGPIPE ignored).
  auto [ctx, end_run] = core::Context::WithCancel(signalled);
  cliio::EndingStreams io(cliio::ProcessStreams(), end_run);
  io.WatchInterrupt([signalled] { return signalled.Done(); });
  std::vector<std::string> args = platform::Arguments(argc, argv);
  if (!args.empty()) args.erase(args.begin());
  commands::Process process{.io = io, .env = config::Environment::FromProcess(), .pace = {}};
  int code = commands::Main(ctx, process, args);
  // The run's status is what it did: an interrupt now ends nothing sooner.
  platform::DropInterruptsWhileEnding();
  io.WatchInterrupt(nullptr);  // releasing the signals below cancels the context too
  stop();
  end_run();
  // The output was cut short: the run did not do what it was asked.
  if (io.OutClosed() && code == 0) code = 1;
  return code;
}
