// The worker thread of the digest checks, over Windows threads, a slim
// reader/writer lock and condition variables.
#include "platform/win32/win32.h"
#include "platform/shared/worker_thread.h"

namespace platform {
namespace worker {
namespace {

SRWLOCK gLock = SRWLOCK_INIT;
CONDITION_VARIABLE gWork = CONDITION_VARIABLE_INIT;
CONDITION_VARIABLE gProgress = CONDITION_VARIABLE_INIT;
void (*gBody)();

::DWORD WINAPI Run(::LPVOID) {
    gBody();
    return 0;
}

}  // namespace

bool Start(void (*body)()) {
    gBody = body;
    // A small stack: the worker only hashes.
    ::HANDLE thread = ::CreateThread(nullptr, 64 * 1024, Run, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return false;
    ::CloseHandle(thread);
    return true;
}

void Lock() { ::AcquireSRWLockExclusive(&gLock); }
void Unlock() { ::ReleaseSRWLockExclusive(&gLock); }
void WaitForWork() { ::SleepConditionVariableSRW(&gWork, &gLock, INFINITE, 0); }
void WakeWorker() { ::WakeConditionVariable(&gWork); }
void WaitForWorker() { ::SleepConditionVariableSRW(&gProgress, &gLock, INFINITE, 0); }
void WakeCaller() { ::WakeConditionVariable(&gProgress); }

}  // namespace worker
}  // namespace platform
