// The worker thread of the digest checks, over POSIX threads.
#include <pthread.h>
#include <signal.h>

#include <cerrno>

#include "platform/posix/seam_state.h"
#include "platform/shared/worker_thread.h"

namespace platform {
namespace worker {
namespace {

pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gWork = PTHREAD_COND_INITIALIZER;
pthread_cond_t gProgress = PTHREAD_COND_INITIALIZER;

void (*gBody)();

extern "C" void* Run(void*) {
    gBody();
    return nullptr;
}

}  // namespace

bool Start(void (*body)()) {
    if (seams::ShouldFail(seams::Op::StartThread)) return false;
    // The thread inherits the signal mask it is started with: every signal
    // blocked, so that the loader's handlers and waits see them all on the
    // main thread.
    sigset_t all;
    sigset_t kept;
    sigfillset(&all);
    if (pthread_sigmask(SIG_SETMASK, &all, &kept) != 0) return false;
    gBody = body;
    pthread_attr_t attributes;
    bool started = false;
    if (pthread_attr_init(&attributes) == 0) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        started = pthread_create(&thread, &attributes, Run, nullptr) == 0;
        pthread_attr_destroy(&attributes);
    }
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    return started;
}

void Lock() { pthread_mutex_lock(&gLock); }
void Unlock() { pthread_mutex_unlock(&gLock); }
void WaitForWork() { pthread_cond_wait(&gWork, &gLock); }
void WakeWorker() { pthread_cond_signal(&gWork); }
void WaitForWorker() { pthread_cond_wait(&gProgress, &gLock); }
void WakeCaller() { pthread_cond_signal(&gProgress); }

}  // namespace worker
}  // namespace platform
