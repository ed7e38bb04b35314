// What the *_posix.cc files share beyond platform.h.
#pragma once

namespace platform::posix {

// How a wait for a descriptor to take bytes ended.
enum class WriteWait { kWritable, kInterrupted, kFailed };

// Waits until `fd` takes bytes (or reports an error, which the write then
// names), or until an interrupt or terminate signal has arrived for
// NotifyContext while `fd` takes none. A signal that arrived earlier, with
// a subscription still held, counts too: the run it was for is ending.
// kFailed leaves the reason in *error.
WriteWait WaitWritable(int fd, int* error);

// The read end of the level that WaitWritable polls: readable once an
// interrupt or terminate signal has arrived for NotifyContext; -1 when
// there is none.
int SignalLevelFd();

}  // namespace platform::posix
