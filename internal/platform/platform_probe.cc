// Test helper: runs one platform operation that needs a process (or a
// terminal) of its own and reports the outcome.
//   masked [mask]   reads a masked line from its terminal (POSIX)
//   args <file>     writes its UTF-8 arguments to <file>, one a line
#ifndef _WIN32
#include <termios.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <string>

#include "internal/platform/platform.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = platform::Arguments(argc, argv);
  std::string mode = args.size() > 1 ? args[1] : "";
  if (mode == "args" && args.size() > 2) {
    std::string text;
    for (size_t i = 3; i < args.size(); ++i) text += args[i] + "\n";
    return platform::WriteFileAtomic(args[2], text) ? 0 : 1;
  }
#ifndef _WIN32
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
