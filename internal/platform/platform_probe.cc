// Test helper: runs one platform operation that needs a terminal of its own
// and reports the outcome on standard output.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "internal/platform/platform.h"

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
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
}
