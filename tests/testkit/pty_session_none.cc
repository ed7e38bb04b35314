// Where there are no POSIX pseudo-terminals: every session fails to start,
// with the reason the tests that need one give when they skip.
#include "tests/testkit/pty_session.h"

namespace testkit {

namespace {
std::unexpected<core::Error> Unsupported() { return core::Fail("a session needs a POSIX pseudo-terminal"); }
}  // namespace

core::Result<std::unique_ptr<PtySession>> PtySession::Start(const std::vector<std::string>&, const PtyOptions&) {
  return Unsupported();
}
PtySession::~PtySession() = default;
core::Status PtySession::ExpectOutput(std::string_view, std::chrono::milliseconds) { return Unsupported(); }
core::Status PtySession::ExpectOutputRegex(const std::string&, std::chrono::milliseconds) { return Unsupported(); }
core::Status PtySession::Send(std::string_view) { return Unsupported(); }
core::Status PtySession::Signal(int) { return Unsupported(); }
core::Status PtySession::HangUp() { return Unsupported(); }
core::Status PtySession::Interrupt() { return Unsupported(); }
void PtySession::CloseTerminal() {}
core::Result<PtySession::Modes> PtySession::TerminalModes() const { return Unsupported(); }
core::Result<int> PtySession::Wait(std::chrono::milliseconds) { return Unsupported(); }

}  // namespace testkit
