// Starting and watching the program on Windows: CreateProcessW with a
// UTF-16 environment block of the sealed variables only, pipes drained by
// threads, and a job object that holds everything the program starts so a
// time-out ends all of it.
#include "tests/testkit/runner.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cwctype>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "tests/testkit/files.h"
#include "tests/testkit/spawn.h"

namespace testkit {

namespace {

std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string ErrorText(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring w = n && buf ? std::wstring(buf, n) : L"error " + std::to_wstring(code);
  if (buf) LocalFree(buf);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L'.')) w.pop_back();
  return Narrow(w);
}

std::optional<std::string> Variable(const wchar_t* name) {
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring w(n, L'\0');
  n = GetEnvironmentVariableW(name, w.data(), n);
  w.resize(n);
  return Narrow(w);
}

// One argument as the C runtime's command-line parser reads it back:
// quoted when it holds blanks or quotes, backslashes doubled only before a
// quote.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  for (size_t i = 0;; ++i) {
    size_t slashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++slashes;
      ++i;
    }
    if (i == arg.size()) {
      line.append(slashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      line.append(slashes * 2 + 1, L'\\');
    } else {
      line.append(slashes, L'\\');
    }
    line += arg[i];
  }
  line += L'"';
}

bool LessFold(const std::wstring& a, const std::wstring& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](wchar_t x, wchar_t y) { return std::towupper(x) < std::towupper(y); });
}

bool EqualFold(const std::wstring& a, const std::wstring& b) { return !LessFold(a, b) && !LessFold(b, a); }

// "NAME=value\0...\0\0", sorted by name without case as Windows keeps it;
// names differ only in case on Windows, so a later "Path" replaces "PATH".
std::wstring EnvironmentBlock(const Pairs& env) {
  std::vector<std::pair<std::wstring, std::wstring>> vars;
  for (const auto& [k, v] : env) {
    std::wstring name = Wide(k), value = Wide(v);
    auto same = std::find_if(vars.begin(), vars.end(), [&](const auto& p) { return EqualFold(p.first, name); });
    if (same != vars.end()) {
      same->second = std::move(value);
    } else {
      vars.emplace_back(std::move(name), std::move(value));
    }
  }
  std::stable_sort(vars.begin(), vars.end(), [](const auto& a, const auto& b) { return LessFold(a.first, b.first); });
  std::wstring block;
  for (const auto& [k, v] : vars) {
    block += k + L"=" + v;
    block += L'\0';
  }
  if (vars.empty()) block += L'\0';
  block += L'\0';
  return block;
}

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE x) : h(x == INVALID_HANDLE_VALUE ? nullptr : x) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Close(); }
  void Close() {
    if (h) CloseHandle(h);
    h = nullptr;
  }
  explicit operator bool() const { return h != nullptr; }
};

// Output gathered by a thread; shared, so a reader still blocked on a pipe
// that something left behind holds open can be let go of safely.
struct Sink {
  std::mutex mu;
  std::condition_variable cv;
  std::string data;
  bool done = false;
};

// With `one_line` the pipe is closed once a line has been read from it.
void Drain(HANDLE pipe, std::shared_ptr<Sink> sink, bool one_line) {
  char buf[8192];
  DWORD got = 0;
  while (ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0) {
    std::lock_guard<std::mutex> l(sink->mu);
    sink->data.append(buf, got);
    if (one_line && sink->data.find('\n') != std::string::npos) break;
  }
  CloseHandle(pipe);
  std::lock_guard<std::mutex> l(sink->mu);
  sink->done = true;
  sink->cv.notify_all();
}

// One read of the pipe, then it is closed: whatever the program wrote first.
void TakeFirst(HANDLE pipe, std::shared_ptr<Sink> sink) {
  char buf[4096];
  DWORD got = 0;
  if (ReadFile(pipe, buf, sizeof buf, &got, nullptr) && got > 0) {
    std::lock_guard<std::mutex> l(sink->mu);
    sink->data.append(buf, got);
  }
  CloseHandle(pipe);
  std::lock_guard<std::mutex> l(sink->mu);
  sink->done = true;
  sink->cv.notify_all();
}

}  // namespace

std::string MakeTempDir(std::string* error) {
  wchar_t base[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, base);
  if (n == 0 || n > MAX_PATH) {
    *error = "GetTempPathW: " + ErrorText(GetLastError());
    return "";
  }
  std::wstring dir(base, n);
  if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
  std::random_device rd;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ GetCurrentProcessId());
  const wchar_t* digits = L"0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = dir + L"corvane-test-";
    for (int i = 0; i < 10; ++i) name += digits[gen() % 36];
    if (CreateDirectoryW(name.c_str(), nullptr)) return Narrow(name);
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      *error = "CreateDirectoryW " + Narrow(name) + ": " + ErrorText(GetLastError());
      return "";
    }
  }
  *error = "no unused name in " + Narrow(dir);
  return "";
}

// Administrators still meet access lists, and tests never run elevated.
bool RunningAsRoot() { return false; }

// ---- Environment ------------------------------------------------------------

Pairs BaseEnvironment(const Sandbox& sb) {
  Pairs env = {
      {"HOME", sb.Home()},
      {"USERPROFILE", sb.Home()},
      {"APPDATA", sb.ConfigHome()},
      {"TEMP", sb.root() + kSep + "tmp"},
      {"TMP", sb.root() + kSep + "tmp"},
      {"LANG", "C.UTF-8"},
  };
  for (const wchar_t* name : {L"PATH", L"SystemRoot", L"SystemDrive"}) {
    if (auto v = Variable(name)) env.emplace_back(Narrow(name), *v);
  }
  return env;
}

namespace {
// A program's path made whole here, against this process's folder, not the
// child's.
std::wstring WholePath(const std::string& program) {
  std::wstring path = Wide(program);
  if (DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr); n > 0) {
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
    full.resize(n);
    path = std::move(full);
  }
  return path;
}

std::wstring CommandLineOf(const std::wstring& binary, const std::vector<std::string>& args) {
  std::wstring line;
  AppendQuoted(line, binary);
  for (const auto& a : args) AppendQuoted(line, Wide(a));
  return line;
}
}  // namespace

// ---- RunCorvane -------------------------------------------------------------

RunResult RunCorvane(const std::vector<std::string>& args, const RunOptions& opts) {
  RunResult res;
  const RunPlace place(opts);
  const std::wstring env = EnvironmentBlock(place.env);
  const std::wstring dir = Wide(place.workdir);
  const std::wstring binary = WholePath(opts.binary);
  std::wstring line = CommandLineOf(binary, args);

  auto fail = [&](const std::string& what) {
    res.err = "testkit: " + what + ": " + ErrorText(GetLastError());
    return res;
  };

  // Only the child's ends are inheritable, and only they are handed to it.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_r = nullptr, out_w = nullptr, err_r = nullptr, err_w = nullptr, in_r = nullptr, in_w = nullptr;
  if (!CreatePipe(&out_r, &out_w, &inherit, 0)) return fail("CreatePipe");
  Handle out_read(out_r), out_write(out_w);
  if (!CreatePipe(&err_r, &err_w, &inherit, 0)) return fail("CreatePipe");
  Handle err_read(err_r), err_write(err_w);
  Handle in_read, in_write;
  if (opts.stdin_text) {
    if (!CreatePipe(&in_r, &in_w, &inherit, 0)) return fail("CreatePipe");
    in_read.h = in_r;
    in_write.h = in_w;
    SetHandleInformation(in_w, HANDLE_FLAG_INHERIT, 0);
  } else {
    in_read.h =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (in_read.h == INVALID_HANDLE_VALUE) {
      in_read.h = nullptr;
      return fail("open NUL");
    }
  }
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);

  HANDLE handed[3] = {in_read.h, out_write.h, err_write.h};
  SIZE_T attr_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<char> attr_buf(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return fail("InitializeProcThreadAttributeList");
  std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, decltype(&DeleteProcThreadAttributeList)>
      attrs_guard(attrs, &DeleteProcThreadAttributeList);
  if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed, nullptr,
                                 nullptr)) {
    return fail("UpdateProcThreadAttribute");
  }

  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return fail("CreateJobObjectW");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in_read.h;
  si.StartupInfo.hStdOutput = out_write.h;
  si.StartupInfo.hStdError = err_write.h;
  si.lpAttributeList = attrs;
  PROCESS_INFORMATION pi{};
  // Suspended until it is in the job, so nothing it starts escapes.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
  if (!CreateProcessW(binary.c_str(), line.data(), nullptr, nullptr, TRUE, flags, const_cast<wchar_t*>(env.data()),
                      dir.c_str(), &si.StartupInfo, &pi)) {
    res.err = "testkit: cannot run " + opts.binary + ": " + ErrorText(GetLastError());
    return res;
  }
  Handle process(pi.hProcess), thread(pi.hThread);
  if (!AssignProcessToJobObject(job.h, process.h)) {
    TerminateProcess(process.h, 1);
    return fail("AssignProcessToJobObject");
  }
  ResumeThread(thread.h);
  thread.Close();
  in_read.Close();
  out_write.Close();
  err_write.Close();

  auto out = std::make_shared<Sink>(), err = std::make_shared<Sink>();
  std::thread out_reader(Drain, out_read.h, out, opts.close_stdout_after_line),
      err_reader(Drain, err_read.h, err, false);
  out_read.h = err_read.h = nullptr;  // the readers close them
  std::thread writer;
  if (in_write) {
    writer = std::thread([h = in_write.h, text = *opts.stdin_text] {
      std::string_view pending(text);
      DWORD put = 0;
      // A program that stops reading ends the pipe; what is left is dropped.
      while (!pending.empty() && WriteFile(h, pending.data(), static_cast<DWORD>(pending.size()), &put, nullptr)) {
        pending.remove_prefix(put);
      }
      CloseHandle(h);
    });
    in_write.h = nullptr;
  }

  DWORD wait = WaitForSingleObject(process.h, static_cast<DWORD>(std::max<long long>(opts.timeout.count(), 0)));
  if (wait == WAIT_TIMEOUT) {
    res.timed_out = true;
    TerminateJobObject(job.h, 1);
    WaitForSingleObject(process.h, INFINITE);
  }
  DWORD code = 0;
  if (!res.timed_out && GetExitCodeProcess(process.h, &code)) res.exit_code = static_cast<int>(code);

  // Output still held open by something the program left behind: stop
  // collecting shortly after the program itself ended, and end that too.
  auto settle = [](Sink& s, std::chrono::steady_clock::time_point until) {
    std::unique_lock<std::mutex> l(s.mu);
    return s.cv.wait_until(l, until, [&] { return s.done; });
  };
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  if (!settle(*out, until) || !settle(*err, until)) TerminateJobObject(job.h, 1);
  auto last = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (std::thread* t : {&out_reader, &err_reader}) {
    Sink& s = t == &out_reader ? *out : *err;
    if (settle(s, last)) {
      t->join();
    } else {
      t->detach();  // it owns its sink; nothing here is touched again
    }
  }
  if (writer.joinable()) {
    // Whatever could still read its input ends with the job, so a write
    // blocked on a full pipe fails and the writer returns.
    TerminateJobObject(job.h, 1);
    writer.join();
  }
  {
    std::lock_guard<std::mutex> l(out->mu);
    res.out = out->data;
  }
  {
    std::lock_guard<std::mutex> l(err->mu);
    res.err = err->data;
  }
  return res;
}

// ---- ConsoleRun -------------------------------------------------------------

namespace {

BOOL WINAPI DropCtrlC(DWORD type) { return type == CTRL_C_EVENT ? TRUE : FALSE; }

// The ends of the pipes a console run's output goes to: the program's, and
// this process's.
struct OutputPipes {
  Handle out_read, out_write, err_read, err_write, in;
};

class WindowsConsoleRun final : public ConsoleRun {
 public:
  WindowsConsoleRun(std::unique_ptr<RunPlace> place, HANDLE job, HANDLE process, HANDLE input, HANDLE out_read,
                    HANDLE err_read, bool host_pipe)
      : place_(std::move(place)),
        job_(job),
        process_(process),
        input_(input),
        out_read_(out_read),
        host_pipe_(host_pipe) {
    if (err_read != nullptr) err_reader_ = std::thread(Drain, err_read, err_, false);
  }
  ~WindowsConsoleRun() override {
    if (Running()) TerminateJobObject(job_.h, 1);
    if (!out_reader_.joinable()) out_read_.Close();
    // The first read of a FIFO ends with the program, its only writer.
    if (first_reader_.joinable()) {
      if (Settled(*out_, std::chrono::seconds(5))) {
        first_reader_.join();
      } else {
        first_reader_.detach();  // it owns its sink
      }
    }
    // Output still held open by something the program left behind ends
    // with the job.
    for (auto [t, sink] : {std::pair{&out_reader_, out_}, std::pair{&err_reader_, err_}}) {
      if (!t->joinable()) continue;
      if (!Settled(*sink, std::chrono::seconds(2))) TerminateJobObject(job_.h, 1);
      if (Settled(*sink, std::chrono::seconds(2))) {
        t->join();
      } else {
        t->detach();  // it owns its sink
      }
    }
  }

  bool OutQueued(std::size_t bytes, std::chrono::milliseconds timeout) override {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      DWORD queued = 0;
      if (!out_read_ || out_reader_.joinable() || !PeekNamedPipe(out_read_.h, nullptr, 0, nullptr, &queued, nullptr))
        return false;
      if (queued >= bytes) return true;
      if (!Running() || std::chrono::steady_clock::now() >= end) return false;
      Sleep(5);
    }
  }

  bool OutBegan(std::chrono::milliseconds timeout) override {
    if (!host_pipe_) return OutQueued(1, timeout);
    if (out_read_) {
      first_reader_ = std::thread(TakeFirst, out_read_.h, out_);
      out_read_.h = nullptr;  // the reader closes it
    }
    if (!first_reader_.joinable() || !Settled(*out_, timeout)) return false;
    std::lock_guard<std::mutex> l(out_->mu);
    return !out_->data.empty();
  }

  void ReadOut() override {
    if (host_pipe_) return;  // nobody reads it
    if (!out_read_ || out_reader_.joinable()) return;
    out_reader_ = std::thread(Drain, out_read_.h, out_, false);
    out_read_.h = nullptr;  // the reader closes it
  }

  std::string Out() override { return Gathered(*out_); }
  std::string Err() override { return Gathered(*err_); }

  core::Status Type(std::string_view keys) override {
    for (wchar_t c : Wide(std::string(keys))) {
      INPUT_RECORD press[2] = {};
      for (int i = 0; i < 2; ++i) {
        press[i].EventType = KEY_EVENT;
        KEY_EVENT_RECORD& k = press[i].Event.KeyEvent;
        k.bKeyDown = i == 0;
        k.wRepeatCount = 1;
        const SHORT vk = VkKeyScanW(c);
        k.wVirtualKeyCode = vk == -1 ? 0 : static_cast<WORD>(vk & 0xFF);
        k.wVirtualScanCode = static_cast<WORD>(MapVirtualKeyW(k.wVirtualKeyCode, MAPVK_VK_TO_VSC));
        k.uChar.UnicodeChar = c;
      }
      DWORD put = 0;
      if (!WriteConsoleInputW(input_.h, press, 2, &put) || put != 2)
        return core::Fail("testkit: WriteConsoleInputW: " + ErrorText(GetLastError()));
    }
    return core::Ok();
  }

  core::Status Interrupt() override {
    static const bool dropped = [] { return SetConsoleCtrlHandler(DropCtrlC, TRUE) != FALSE; }();
    if (!dropped) return core::Fail("testkit: SetConsoleCtrlHandler: " + ErrorText(GetLastError()));
    // Every process on the console gets it, as from the keyboard.
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
      return core::Fail("testkit: GenerateConsoleCtrlEvent: " + ErrorText(GetLastError()));
    return core::Ok();
  }

  bool Running() override { return WaitForSingleObject(process_.h, 0) == WAIT_TIMEOUT; }

  std::optional<int> Wait(std::chrono::milliseconds timeout) override {
    if (WaitForSingleObject(process_.h, static_cast<DWORD>(std::max<long long>(timeout.count(), 0))) != WAIT_OBJECT_0) {
      TerminateJobObject(job_.h, 1);
      WaitForSingleObject(process_.h, INFINITE);
      return std::nullopt;
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.h, &code)) return std::nullopt;
    return static_cast<int>(code);
  }

 private:
  static bool Settled(Sink& s, std::chrono::milliseconds within) {
    std::unique_lock<std::mutex> l(s.mu);
    return s.cv.wait_for(l, within, [&] { return s.done; });
  }
  // What a sink holds once its pipe has ended, or shortly after the program.
  static std::string Gathered(Sink& s) {
    Settled(s, std::chrono::seconds(5));
    std::lock_guard<std::mutex> l(s.mu);
    return s.data;
  }

  std::unique_ptr<RunPlace> place_;
  Handle job_, process_, input_, out_read_;
  std::shared_ptr<Sink> out_ = std::make_shared<Sink>(), err_ = std::make_shared<Sink>();
  std::thread out_reader_, err_reader_;
  bool host_pipe_;  // with host_pipe_out, under Wine: standard output is a FIFO
  std::thread first_reader_;
};

// Wine's names of a path on the host, where it runs (none elsewhere).
using ToUnix = char*(CDECL*)(const wchar_t*);
using ToDos = wchar_t*(CDECL*)(const char*);

// Starts the host's `program` with `args` (host paths), as Wine starts any
// program; it is not waited for, as Wine cannot wait for one of the host's.
bool StartOnHost(ToDos to_dos, const char* program, const std::string& args) {
  wchar_t* path = to_dos(program);
  if (path == nullptr) return false;
  std::wstring line = Wide(program) + L" " + Wide(args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const bool started = CreateProcessW(path, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  HeapFree(GetProcessHeap(), 0, path);
  if (started) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  return started;
}

// A FIFO of the host's in the folder `dir`, made by the host's mkfifo. The
// program's end, for reading and writing so that it never lacks a reader,
// in `program`; this process's, for reading, in `mine`. Once both are open
// the host's rm takes the folder and the FIFO away (Wine deletes no FIFO),
// the ends working on. False where Wine is not there to make one, or it was
// not made.
bool MakeHostFifo(const std::wstring& dir, SECURITY_ATTRIBUTES* inherit, Handle& program, Handle& mine) {
  HMODULE kernel = GetModuleHandleW(L"kernel32");
  auto to_unix =
      kernel ? reinterpret_cast<ToUnix>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
             : nullptr;
  auto to_dos = kernel
                    ? reinterpret_cast<ToDos>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")))
                    : nullptr;
  if (to_unix == nullptr || to_dos == nullptr) return false;
  char* unix_dir = to_unix(dir.c_str());
  if (unix_dir == nullptr) return false;
  const std::string host_dir = unix_dir;
  HeapFree(GetProcessHeap(), 0, unix_dir);
  if (!StartOnHost(to_dos, "/usr/bin/mkfifo", "\"" + host_dir + "/stdout.fifo\"")) return false;
  const std::wstring path = dir + L"\\stdout.fifo";
  // The FIFO is there once it opens.
  for (int i = 0; i < 3000 && !program; ++i) {
    program.h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, inherit,
                            OPEN_EXISTING, 0, nullptr);
    if (program.h == INVALID_HANDLE_VALUE) {
      program.h = nullptr;
      Sleep(10);
    }
  }
  if (program) {
    mine.h =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (mine.h == INVALID_HANDLE_VALUE) mine.h = nullptr;
    if (!mine) program.Close();
  }
  StartOnHost(to_dos, "/bin/rm", "-rf \"" + host_dir + "\"");
  return bool(mine);
}

}  // namespace

std::vector<std::string> ConsoleRun::Window() {
  Handle out(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr));
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!out || !GetConsoleScreenBufferInfo(out.h, &info)) return {};
  const SHORT width = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  std::vector<std::string> rows;
  std::wstring row(static_cast<size_t>(width), L' ');
  for (SHORT y = info.srWindow.Top; y <= info.srWindow.Bottom; ++y) {
    DWORD got = 0;
    ReadConsoleOutputCharacterW(out.h, row.data(), static_cast<DWORD>(width), COORD{info.srWindow.Left, y}, &got);
    rows.push_back(Narrow(row.substr(0, got)));
  }
  return rows;
}

void ConsoleRun::ClearWindow() {
  Handle out(CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr));
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!out || !GetConsoleScreenBufferInfo(out.h, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD done = 0;
  FillConsoleOutputCharacterW(out.h, L' ', cells, COORD{0, 0}, &done);
  FillConsoleOutputAttribute(out.h, info.wAttributes, cells, COORD{0, 0}, &done);
  SetConsoleCursorPosition(out.h, COORD{0, info.srWindow.Top});
}

core::Result<std::unique_ptr<ConsoleRun>> ConsoleRun::Start(const std::vector<std::string>& args,
                                                            const RunOptions& opts) {
  auto place = std::make_unique<RunPlace>(opts);
  auto fail = [](const std::string& what) { return core::Fail("testkit: " + what + ": " + ErrorText(GetLastError())); };
  // The console this process runs on; the program is given it too.
  Handle input(CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr));
  if (!input) return fail("no console to run on (CONIN$)");
  const std::wstring env = EnvironmentBlock(place->env);
  const std::wstring dir = Wide(place->workdir);
  const std::wstring binary = WholePath(opts.binary);
  std::wstring line = CommandLineOf(binary, args);

  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return fail("CreateJobObjectW");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  // No handles of this process, and the console's own for standard input,
  // output and error: the program finds itself on a console, as run by a
  // user. With console_pipes, the pipes' ends and NUL, and only them.
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  OutputPipes pipes;
  std::vector<char> attr_buf;
  std::unique_ptr<std::remove_pointer_t<LPPROC_THREAD_ATTRIBUTE_LIST>, decltype(&DeleteProcThreadAttributeList)>
      attrs_guard(nullptr, &DeleteProcThreadAttributeList);
  HANDLE handed[3] = {};
  bool host_pipe = false;
  if (opts.console_pipes) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE r = nullptr, w = nullptr;
    if (opts.host_pipe_out) {
      // In a folder of its own: one in the program's working folder kept
      // Wine from starting the program.
      std::string no_folder;
      const std::string dir = MakeTempDir(&no_folder);
      host_pipe = !dir.empty() && MakeHostFifo(Wide(dir), &inherit, pipes.out_write, pipes.out_read);
      if (!host_pipe && !dir.empty()) RemoveDirectoryW(Wide(dir).c_str());  // none made in it
    }
    if (!pipes.out_write) {
      if (!CreatePipe(&r, &w, &inherit, 0)) return fail("CreatePipe");
      pipes.out_read.h = r;
      pipes.out_write.h = w;
    }
    if (!CreatePipe(&r, &w, &inherit, 0)) return fail("CreatePipe");
    pipes.err_read.h = r;
    pipes.err_write.h = w;
    SetHandleInformation(pipes.out_read.h, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(pipes.err_read.h, HANDLE_FLAG_INHERIT, 0);
    pipes.in.h =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (pipes.in.h == INVALID_HANDLE_VALUE) {
      pipes.in.h = nullptr;
      return fail("open NUL");
    }
    handed[0] = pipes.in.h;
    handed[1] = pipes.out_write.h;
    handed[2] = pipes.err_write.h;
    SIZE_T attr_size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    attr_buf.resize(attr_size);
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
    if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size)) return fail("InitializeProcThreadAttributeList");
    attrs_guard.reset(attrs);
    if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed, nullptr,
                                   nullptr))
      return fail("UpdateProcThreadAttribute");
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = handed[0];
    si.StartupInfo.hStdOutput = handed[1];
    si.StartupInfo.hStdError = handed[2];
    si.lpAttributeList = attrs;
  }
  PROCESS_INFORMATION pi{};
  const DWORD flags =
      CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | (opts.console_pipes ? EXTENDED_STARTUPINFO_PRESENT : 0);
  if (!CreateProcessW(binary.c_str(), line.data(), nullptr, nullptr, opts.console_pipes ? TRUE : FALSE, flags,
                      const_cast<wchar_t*>(env.data()), dir.c_str(), &si.StartupInfo, &pi)) {
    return fail("cannot run " + opts.binary);
  }
  Handle process(pi.hProcess), thread(pi.hThread);
  if (!AssignProcessToJobObject(job.h, process.h)) {
    TerminateProcess(process.h, 1);
    return fail("AssignProcessToJobObject");
  }
  ResumeThread(thread.h);
  // The program's ends are its own now: the pipes end with it.
  pipes.out_write.Close();
  pipes.err_write.Close();
  pipes.in.Close();
  auto run = std::make_unique<WindowsConsoleRun>(std::move(place), job.h, process.h, input.h, pipes.out_read.h,
                                                 pipes.err_read.h, host_pipe);
  job.h = process.h = input.h = pipes.out_read.h = pipes.err_read.h = nullptr;  // the run holds them now
  return std::unique_ptr<ConsoleRun>(std::move(run));
}

}  // namespace testkit
