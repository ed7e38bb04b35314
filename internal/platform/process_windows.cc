// Starting the editor: looked up on the child's PATH with PATHEXT, started
// with CreateProcessW on a command line quoted by the C runtime's rules, and
// waited for. A batch file is handed to the system's cmd.exe by its full
// path, so nothing looks its name up again.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cwctype>
#include <memory>
#include <string>

#include "internal/platform/platform.h"
#include "internal/platform/windows_internal.h"

namespace platform {
namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t at = s.find(sep, start);
    std::string part = s.substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (part.size() >= 2 && part.front() == '"' && part.back() == '"') part = part.substr(1, part.size() - 2);
    if (!part.empty()) out.push_back(part);
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

bool IsFile(const std::string& path) {
  DWORD attrs = GetFileAttributesW(win::Wide(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// The file `base` names: itself when it already ends in one of the
// executable extensions, else the first of base+extension that exists.
std::string WithExtension(const std::string& base, const std::vector<std::string>& exts) {
  auto dot = base.find_last_of('.');
  auto sep = base.find_last_of("/\\");
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
    std::string ext = Lower(base.substr(dot));
    if (std::find(exts.begin(), exts.end(), ext) != exts.end()) return IsFile(base) ? base : std::string();
  }
  for (const auto& ext : exts) {
    if (IsFile(base + ext)) return base + ext;
  }
  return {};
}

std::string Lookup(const std::string& name, const std::string& path, const std::string& pathext) {
  std::vector<std::string> exts;
  for (auto& e : Split(pathext.empty() ? ".com;.exe;.bat;.cmd" : pathext, ';')) exts.push_back(Lower(e));
  if (name.find_first_of("/\\:") != std::string::npos) return WithExtension(name, exts);
  for (const auto& dir : Split(path, ';')) {
    std::string found = WithExtension(JoinPath(dir, name), exts);
    if (!found.empty()) return found;
  }
  return {};
}

bool SameName(const std::string& a, const char* b) { return Lower(a) == Lower(b); }

}  // namespace

core::Status RunAttached(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env, const std::string& dir) {
  if (argv.empty() || argv[0].empty()) return core::Fail("no command given");
  std::string path_var, pathext;
  for (const auto& [k, v] : env) {
    // Variable names are case-insensitive here ("Path" is common).
    if (SameName(k, "PATH")) path_var = v;
    if (SameName(k, "PATHEXT")) pathext = v;
  }
  std::string program = Lookup(argv[0], path_var, pathext);
  if (program.empty())
    return core::Fail(core::Error(
        std::make_shared<ProgramNotFound>("exec: \"" + argv[0] + "\": executable file not found in %PATH%")));

  // The system runs a batch file through cmd.exe, which reads & | < > ^ and
  // % inside even a quoted word: such an argument would become a command.
  const auto dot = program.find_last_of('.');
  const std::string ext = dot == std::string::npos ? std::string() : Lower(program.substr(dot));
  const bool batch = ext == ".bat" || ext == ".cmd";
  if (batch) {
    for (std::size_t i = 1; i < argv.size(); ++i) {
      if (argv[i].find_first_of("&|<>^%!\r\n") != std::string::npos) {
        return core::Fail("exec: \"" + argv[0] + "\": a batch file cannot be given \"" + argv[i] + "\" safely");
      }
    }
  }

  // A relative PATH entry names a folder of this process's, not the child's.
  program = win::FullPath(program);
  if (program.empty()) return core::Fail(win::LastError("fork/exec", argv[0]));

  std::string line;
  for (const auto& a : argv) {
    if (!line.empty()) line += ' ';
    line += QuoteWindowsArgument(a);
  }
  std::wstring application = win::Wide(program);
  if (batch) {
    // Left to the system, a batch file runs as "cmd /c <line>", and cmd.exe
    // looks the line's first word up again, the current folder first. Here
    // the first word is the file found; /d skips AutoRun commands, /s keeps
    // the outer quotes from being read into the line.
    wchar_t system[MAX_PATH];
    UINT n = GetSystemDirectoryW(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return core::Fail(win::LastError("fork/exec", argv[0]));
    application = std::wstring(system, n) + L"\\cmd.exe";
    std::string rest = "\"" + program + "\"";
    for (std::size_t i = 1; i < argv.size(); ++i) rest += " " + QuoteWindowsArgument(argv[i]);
    line = "cmd.exe /d /v:off /s /c \"" + rest + "\"";
  }
  std::wstring wline = win::Wide(line);

  // The block the system expects: sorted by name regardless of case.
  std::vector<std::wstring> entries;
  for (const auto& [k, v] : env) entries.push_back(win::Wide(k + "=" + v));
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return _wcsicmp(a.substr(0, a.find(L'=')).c_str(), b.substr(0, b.find(L'=')).c_str()) < 0;
  });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block += L'\0';
  }
  block += L'\0';

  std::wstring wdir = win::Wide(dir);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // What we printed must come before the child's output.
  std::fflush(nullptr);
  FlushStdKeeping();
  if (!CreateProcessW(application.c_str(), wline.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                      block.data(), dir.empty() ? nullptr : wdir.c_str(), &si, &pi)) {
    return core::Fail(win::LastError("fork/exec", argv[0]));
  }
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  BOOL got = GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  if (!got) return core::Fail("exit status unknown");
  if (code == 0) return core::Ok();
  return core::Fail("exit status " + std::to_string(code));
}

}  // namespace platform
