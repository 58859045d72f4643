// The program's start, between the C runtime and the core's WinMain. The
// program is linked with --wrap=WinMain: the runtime's call of WinMain
// comes here, and __real_WinMain is the core's.
#include "platform/win32/run_records.h"
#include "platform/win32/setup_arguments.h"
#include "platform/win32/win32.h"

extern "C" int __real_WinMain(::HINSTANCE instance, ::HINSTANCE previous, char* commandLine,
                              int show);
extern "C" int __wrap_WinMain(::HINSTANCE instance, ::HINSTANCE previous, char* commandLine,
                              int show);

namespace {

// Win32 always passes no previous instance. Windows 3.1 passed the running
// copy's: a named mutex of this session stands for it. The handle stays
// open until the process ends.
::HINSTANCE PreviousInstance() {
    ::HANDLE mutex = ::CreateMutexA(nullptr, FALSE, "Local\\Telmora.Loader.Instance");
    if (mutex != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS)
        return reinterpret_cast<::HINSTANCE>(mutex);
    return nullptr;
}

}  // namespace

extern "C" int __wrap_WinMain(::HINSTANCE instance, ::HINSTANCE, char* commandLine, int show) {
    // First of all: DLLs come from the system directory only, never from the
    // folder the package was started from (a download folder) or the
    // current directory.
    ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    ::SetDllDirectoryA("");
    // The whole command line after the package's name is the setup
    // program's, taken as Unicode and verbatim (not the ANSI commandLine,
    // which would hold look-alikes of what the code page lacks).
    platform::win32::SetSetupArguments(platform::win32::CommandLineTail(::GetCommandLineW()));
    ::HINSTANCE previous = PreviousInstance();
    // The session's only run: the work directories that killed runs left
    // go now, and this run's is recorded in its turn.
    if (previous == nullptr) {
        platform::win32::RemoveLeftoverWorkDirectories();
        platform::win32::EnableRunRecords();
    }
    int status = __real_WinMain(instance, previous, commandLine, show);
    // A close or an end of the session that came within a step cancelled
    // the run there: the package ends as a cancelled one does (4), as for
    // a close that comes between two steps.
    const int kCancelledStatus = 4;
    if (platform::win32::EndOfRunCarriedOut()) return kCancelledStatus;
    return status;
}
