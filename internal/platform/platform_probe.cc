// Test helper: runs one platform operation that needs a process (or a
// terminal) of its own and reports the outcome.
//   masked [mask]   reads a masked line from its terminal (POSIX)
//   args <file>     writes its UTF-8 arguments to <file>, one a line
//   env <file> NAME...  writes, for each NAME, "NAME=" what LookupEnv finds,
//                   "|" and what EnvironForLookup holds under NAME ("-"
//                   for nothing), one a line
//   screen throw|terminate  opens the dashboard's console screen, then ends
//                   by an exception nobody catches or by std::terminate
//                   (Windows)
//   held-write <file> <text> [signal...]  sets up signals as the entry point
//                   does, takes <file>'s lock, raises each signal, writes
//                   <text> to <file> and lets the lock go, then exits 0 (POSIX)
//   stuck <grace-ms> <presses> <before> <after>  subscribes to interrupts as
//                   the entry point does, its run given <grace-ms> to end,
//                   writes <before> to standard error, stands for <presses>
//                   Ctrl-C events, writes <after> ("-": nothing) and then
//                   never ends by itself, as a run stuck in a write nobody
//                   takes (Windows)
//   stalled-write <file> <text>  as held-write, but stops itself (SIGSTOP)
//                   when its write passes one byte, so that it can be killed
//                   there, in the middle of its write under the lock (POSIX)
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>
#else
#include "internal/platform/windows_internal.h"
#endif

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

#include "internal/platform/lock.h"
#include "internal/platform/platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::Arguments(argc, argv);
  std::string mode = args.size() > 1 ? args[1] : "";
  if (mode == "args" && args.size() > 2) {
    std::string text;
    for (size_t i = 3; i < args.size(); ++i) text += args[i] + "\n";
    return platform::WriteFileAtomic(args[2], text) ? 0 : 1;
  }
  if (mode == "env" && args.size() > 2) {
    auto folded = platform::EnvironForLookup();
    std::string text;
    for (size_t i = 3; i < args.size(); ++i) {
      auto direct = platform::LookupEnv(args[i]);
      std::string held = "-";
      for (const auto& [k, v] : folded)
        if (k == args[i]) held = v;
      text += args[i] + "=" + direct.value_or("-") + "|" + held + "\n";
    }
    return platform::WriteFileAtomic(args[2], text) ? 0 : 1;
  }
#ifdef _WIN32
  if (mode == "screen" && args.size() > 2) {
    // The console itself, whatever the standard handles were given.
    for (auto [which, name] : {std::pair{STD_INPUT_HANDLE, L"CONIN$"}, std::pair{STD_OUTPUT_HANDLE, L"CONOUT$"}}) {
      SetStdHandle(which, CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    }
    platform::InitStreams();
    auto screen = platform::OpenConsoleScreen();
    if (!screen) return 4;
    if (args[2] == "terminate") std::terminate();
    throw std::runtime_error("escaped");
  }
  if (mode == "stuck" && args.size() > 5) {
    auto [ctx, stop] = platform::NotifyContext(core::Context::Background());
    platform::EndInterruptedRunWithin(std::chrono::milliseconds(std::stoi(args[2])), "context canceled");
    if (args[4] != "-") (void)platform::WriteStd(2, args[4]);
    for (int i = std::stoi(args[3]); i > 0; --i) platform::win::OnControlEvent(CTRL_C_EVENT);
    if (args[5] != "-") (void)platform::WriteStd(2, args[5]);
    for (;;) Sleep(INFINITE);
  }
#endif
#ifndef _WIN32
  if (mode == "held-write" && args.size() > 3) {
    platform::IgnoreFileSizeSignal();
    platform::HoldBackEndingSignalsInWrites();
    auto [ctx, stop] = platform::NotifyContext(core::Context::Background());
    auto lock = platform::LockExclusive(ctx, args[2] + ".lock", std::chrono::seconds(60));
    if (!lock) return 3;
    for (size_t i = 4; i < args.size(); ++i) {
      const int sig = std::stoi(args[i]);
      const bool subscribed = !ctx.Done() && (sig == SIGINT || sig == SIGTERM);
      raise(sig);
      // The subscription's watcher takes the first one; it has once the
      // context ends.
      for (int n = 0; subscribed && n < 1000 && !ctx.Done(); ++n) usleep(2000);
    }
    if (!platform::WriteFileAtomic(args[2], args[3])) return 4;
    *lock = platform::FileLock();
    stop();
    return 0;
  }
  if (mode == "stalled-write" && args.size() > 3) {
    platform::HoldBackEndingSignalsInWrites();
    // Files may grow by one byte; the write past it stops the process.
    struct rlimit one{1, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &one) != 0) return 5;
    signal(SIGXFSZ, [](int) { raise(SIGSTOP); });
    auto lock = platform::LockExclusive(core::Context::Background(), args[2] + ".lock", std::chrono::seconds(60));
    if (!lock) return 3;
    return platform::WriteFileAtomic(args[2], args[3], {.remove_stale_temporaries = true}) ? 0 : 4;
  }
  if (mode != "masked") return 2;
  platform::MaskedReadOptions opts;
  opts.out_fd = 1;
  opts.prompt = "Key: ";
  if (argc > 2) opts.mask = argv[2];
  auto line = platform::ReadMaskedLine(core::Context::Background(), opts);
  struct termios t;
  tcgetattr(0, &t);
  std::printf("%s=[%s] echo=%s canon=%s\n", line ? "result" : "error",
              line ? line->c_str() : line.error().Text().c_str(), (t.c_lflag & ECHO) ? "on" : "off",
              (t.c_lflag & ICANON) ? "on" : "off");
  return line ? 0 : 1;
#else
  return 2;
#endif
}
