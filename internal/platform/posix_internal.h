// What the *_posix.cc files share beyond platform.h.
#pragma once

namespace platform::posix {

// Holds each of standard input, output and error that the process started
// without with /dev/null (read-only for input, write-only for the others),
// so that no descriptor the program makes takes a standard stream's number,
// and remembers which they were. Done once; call it before making any.
void HoldStandardStreams();
// Whether standard stream `fd` (0, 1 or 2) was closed at start.
bool ClosedAtStart(int fd);

// How a wait for a descriptor to take bytes ended.
enum class WriteWait { kWritable, kInterrupted, kFailed };

// Waits until `fd` takes bytes (or reports an error, which the write then
// names), or until an interrupt or terminate signal has arrived for
// NotifyContext while `fd` takes none. A signal that arrived earlier, with
// a subscription still held, counts too: the run it was for is ending.
// With `patience_ms` of 0 or more, the signal is known to have come and
// only that long is waited: kInterrupted when `fd` takes nothing by then.
// kFailed leaves the reason in *error.
WriteWait WaitWritable(int fd, int* error, int patience_ms = -1);

// Whether such a signal has arrived, with a subscription still held.
bool SignalArrived();

// The read end of the level that WaitWritable polls: readable once an
// interrupt or terminate signal has arrived for NotifyContext; -1 when
// there is none.
int SignalLevelFd();

// Writes what standard output holds, as far as it takes bytes without
// waiting, for a signal that ends the process; async-signal-safe as far as
// the held bytes are not being written by then.
void FlushHeldAtSignal();

}  // namespace platform::posix
