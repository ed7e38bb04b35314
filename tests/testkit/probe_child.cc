// A child for the runner's own tests that behaves the same on every system:
//   probe report NAME...   prints its arguments, each NAME=value (or NAME
//                          unset), its folder; copies standard input to
//                          standard output, writes "oops" to standard error
//                          and exits with 3
//   probe tree FILE        starts "probe late FILE", then sleeps
//   probe late FILE        writes FILE.started, sleeps eight seconds, then
//                          writes FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  // The same bytes as on POSIX: no "\r\n" for "\n" either way.
  for (int fd : {0, 1, 2}) _setmode(fd, _O_BINARY);
#endif
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "report") {
    for (int i = 0; i < argc; ++i) std::cout << "arg[" << i << "]=" << (i == 0 ? "probe" : argv[i]) << "\n";
    for (int i = 2; i < argc; ++i) {
      const char* v = std::getenv(argv[i]);
      std::cout << argv[i] << (v ? std::string("=") + v : std::string(" unset")) << "\n";
    }
    std::cout << "folder=" << std::filesystem::current_path().string() << "\n";
    std::cout << std::cin.rdbuf();
    std::cout.flush();
    std::cerr << "oops\n";
    return 3;
  }
  if (mode == "tree" && argc > 2) {
    std::string self = std::filesystem::absolute(argv[0]).string();
    std::string command = "\"" + self + "\" late \"" + argv[2] + "\"";
#ifdef _WIN32
    command = "\"" + command + "\"";  // cmd /c drops the outer pair of quotes
#endif
    std::thread([command] { return std::system(command.c_str()); }).detach();
    // Longer than any time limit a test gives it.
    std::this_thread::sleep_for(std::chrono::seconds(120));
    return 0;
  }
  if (mode == "late" && argc > 2) {
    // Says it started, then writes FILE once FILE.go is there, if it is
    // still alive then; it gives up after two minutes.
    const std::string file = argv[2];
    std::ofstream(file + ".started") << "started\n";
    for (int i = 0; i < 2400 && !std::filesystem::exists(file + ".go"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ofstream(file) << "still alive\n";
    return 0;
  }
  std::cerr << "usage: probe report NAME... | tree FILE | late FILE\n";
  return 2;
}
