// The start of a program, and what the run follows of it.
//
// A program started directly runs in a job object of the loader's, which
// allows a child's explicit breakaway (so that no installer's own
// CreateProcess with CREATE_BREAKAWAY_FROM_JOB fails): the job's active
// processes are the program and everything it started. Where a job cannot
// be made or joined (a loader itself in a job that allows no nesting),
// the program's own process handle is followed. A program started elevated
// through the shell is followed by the process handle the shell returns.
// The program's current directory is its own directory, the work
// directory: never the loader's, which is where the package was started
// (a download folder holds whatever a web page put there, and a DLL there
// must not be found by the setup program's search).
//
// The program's command line is its path in quotes followed by the
// package's own command line after the package's name, verbatim
// (setup_arguments.h): "PRODUCT.EXE /S" starts "C:\...\SETUP.EXE" /S. No
// shell reads it: the program is named apart (lpApplicationName, or the
// shell's lpFile with the tail as its parameters), so nothing of the tail
// can choose another program.
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/seams.h"
#include "platform/win32/setup_arguments.h"
#include "platform/win32/win32.h"
// After windows.h, which it needs.
#include <shellapi.h>

namespace platform {
namespace {

// WinExec's answer for the reason CreateProcess gave.
UINT ExecFailure(::DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND: return kExecFileNotFound;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY: return 3;  // path not found
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_CANCELLED: return kExecAccessDenied;  // the user refused the rights
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return kExecNoMemory;
        default: return kExecBadFormat;  // not a program Windows can start
    }
}

namespace seams = win32::seams;
using seams::Start;

// What the run follows: the job of each direct start, the process handle
// of each start (the last one is the setup program), and whether a start
// left nothing to follow (the shell started the program without giving
// its process).
struct Followed {
    std::vector<::HANDLE> jobs;
    std::vector<::HANDLE> processes;
    ::HANDLE last = nullptr;
    bool lost = false;
};

Followed& F() {
    static Followed followed;
    return followed;
}

void Follow(::HANDLE process, ::HANDLE job) {
    if (job != nullptr) F().jobs.push_back(job);
    F().processes.push_back(process);
    F().last = process;
}

// A job whose processes may break away when they ask to; null when none
// can be made.
::HANDLE MakeJob() {
    ::HANDLE job = ::CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) return nullptr;
    ::JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (!::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        ::CloseHandle(job);
        return nullptr;
    }
    return job;
}

bool JobHasProcesses(::HANDLE job) {
    ::JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
    if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                     nullptr))
        return true;  // cannot tell: as running
    return accounting.ActiveProcesses > 0;
}

bool ProcessRuns(::HANDLE process) { return ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

// The directory of a program's full path: up to its last backslash, the
// root keeping its own ("C:\").
std::string DirectoryOf(const char* path) {
    std::string directory(path);
    size_t slash = directory.find_last_of('\\');
    if (slash == std::string::npos) return std::string();
    directory.erase(slash == 2 && directory[1] == ':' ? slash + 1 : slash);
    return directory;
}

// A path in the ANSI code page as the wide API takes it.
std::wstring Wide(const std::string& text) {
    int n = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], n);
    wide.resize(static_cast<size_t>(n - 1));
    return wide;
}

// The longest command line CreateProcess takes, its terminating zero
// included.
const size_t kCommandLineLimit = 32768;

// Starts the program at path, with that path quoted and the setup
// program's arguments as its command line; false with the reason in
// *error.
bool StartDirect(const char* path, int show, ::DWORD* error) {
    if ((*error = seams::StartFault(Start::Direct)) != 0) return false;
    std::wstring widePath = Wide(path);
    std::wstring commandLine = win32::ProgramCommandLine(widePath, win32::SetupArguments());
    if (widePath.empty() || commandLine.size() >= kCommandLineLimit) {
        *error = widePath.empty() ? ERROR_INVALID_NAME : ERROR_FILENAME_EXCED_RANGE;
        return false;
    }
    ::STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<::WORD>(show);
    std::wstring directory = Wide(DirectoryOf(path));
    ::PROCESS_INFORMATION process = {};
    // Suspended until it is in the job, so that nothing it starts escapes.
    if (!::CreateProcessW(widePath.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                          directory.empty() ? nullptr : directory.c_str(), &startup, &process)) {
        *error = ::GetLastError();
        return false;
    }
    ::HANDLE job = MakeJob();
    if (job != nullptr && !::AssignProcessToJobObject(job, process.hProcess)) {
        ::CloseHandle(job);
        job = nullptr;
    }
    ::ResumeThread(process.hThread);
    ::CloseHandle(process.hThread);
    Follow(process.hProcess, job);
    return true;
}

// Starts the program at path with administrator rights: the shell's
// "runas" shows the consent prompt first. The path is the file to run, not
// a command line, so no word of it is interpreted.
bool StartElevated(const char* path, int show, ::DWORD* error) {
    if ((*error = seams::StartFault(Start::Elevated)) != 0) return false;
    // The shell is not imported: a DLL named in the import table is looked
    // for beside the program before anything of ours runs, and the shell
    // pulls in more DLLs. It is loaded here, at need, from the system
    // directory alone (its own imports likewise).
    ::HMODULE shell = ::LoadLibraryExA("shell32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (shell == nullptr) {
        *error = ::GetLastError();
        return false;
    }
    typedef ::BOOL(WINAPI * ShellExecuteExProc)(::SHELLEXECUTEINFOW*);
    ShellExecuteExProc shellExecuteEx = reinterpret_cast<ShellExecuteExProc>(
        reinterpret_cast<void (*)()>(::GetProcAddress(shell, "ShellExecuteExW")));
    if (shellExecuteEx == nullptr) {
        *error = ::GetLastError();
        ::FreeLibrary(shell);
        return false;
    }
    std::wstring widePath = Wide(path);
    // The same arguments as a direct start: the shell makes the command
    // line of the file and its parameters.
    std::wstring parameters = win32::ShellParameters(win32::SetupArguments());
    ::SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"runas";
    info.lpFile = widePath.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    std::wstring directory = Wide(DirectoryOf(path));
    info.lpDirectory = directory.empty() ? nullptr : directory.c_str();
    info.nShow = show;
    // The shell stays loaded: it may still be starting the program.
    if (!shellExecuteEx(&info)) {
        *error = ::GetLastError();
        return false;
    }
    if (info.hProcess != nullptr) {
        Follow(info.hProcess, nullptr);
    } else {
        F().lost = true;  // started, but out of sight
        F().last = nullptr;
    }
    return true;
}

}  // namespace

UINT WinExec(const char* commandLine, int show) {
    // The loader starts a program by its full path; its arguments come from
    // the package's own command line, added here. WinExec would split an
    // unquoted path at its blanks, so that a C:\Program.exe could start in
    // place of C:\Program Files Temp\...\SETUP.EXE: the path is the
    // application name, and the command line begins with that path quoted.
    if (commandLine == nullptr || commandLine[0] == '\0' || std::strchr(commandLine, '"') != nullptr)
        return kExecFileNotFound;

    // A program whose manifest asks for administrator rights, as nearly
    // every setup program's does, cannot be started by CreateProcess:
    // Windows answers ERROR_ELEVATION_REQUIRED. The shell starts it after
    // the consent prompt; the user's refusal there is a failed start.
    ::DWORD error = 0;
    if (StartDirect(commandLine, show, &error)) return 33;
    if (error == ERROR_ELEVATION_REQUIRED && StartElevated(commandLine, show, &error)) return 33;
    return ExecFailure(error);
}

BOOL StartedProgramsRunning() {
    const Followed& f = F();
    if (f.lost) return 1;
    for (::HANDLE job : f.jobs)
        if (JobHasProcesses(job)) return 1;
    for (::HANDLE process : f.processes)
        if (ProcessRuns(process)) return 1;
    return 0;
}

BOOL StartedProgramsFollowed() { return F().lost ? 0 : 1; }

bool SetupProgramExitStatus(int* status) {
    ::HANDLE process = F().last;
    if (process == nullptr || ProcessRuns(process)) return false;
    ::DWORD code = 0;
    if (!::GetExitCodeProcess(process, &code)) return false;
    if (status != nullptr) *status = static_cast<int>(code);
    return true;
}

}  // namespace platform
