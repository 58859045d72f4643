// The few thread primitives the digest checks need, one implementation in
// each back end (posix/files/worker_thread.cpp, win32/worker_thread.cpp): one
// worker thread for the rest of the process, one lock, and a wake-up in
// each direction. Used by digest_checks.cpp only.
#pragma once

namespace platform {
namespace worker {

// Starts the worker thread running body, which never returns; the thread
// ends with the process. On POSIX it takes no signal: they stay the main
// thread's. False when no thread can be started.
bool Start(void (*body)());

// The one lock; the waits below are called with it held.
void Lock();
void Unlock();

// The worker waits for work, woken by WakeWorker.
void WaitForWork();
void WakeWorker();

// The caller waits for the worker's progress, woken by WakeCaller.
void WaitForWorker();
void WakeCaller();

}  // namespace worker
}  // namespace platform
