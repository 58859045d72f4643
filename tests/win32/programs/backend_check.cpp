// Checks of the Win32 back end on the real API, run under Wine by
// backend_test.sh in a scratch directory given as the only argument (a DOS
// path). Each failed check prints one line; the exit code is their count.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/forwarding.h"
#include "platform/win32/seams.h"
#include "platform/win32/setup_arguments.h"
#include "platform/win32/win32.h"
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

// The boundary's functions by name; the real API is reached with ::.
using platform::FileHandle;
using platform::PathStatus;
using platform::kPathCapacity;
using namespace platform;

namespace {

int failures = 0;

#define CHECK(condition)                                                             \
    do {                                                                             \
        if (!(condition)) {                                                          \
            std::printf("%s:%d: failed: %s\n", __FILE__, __LINE__, #condition);      \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

std::string In(const std::string& dir, const char* name) { return dir + "\\" + name; }

bool IsDirectory(const std::string& path) {
    PathStatus st{};
    return GetPathStatus(path.c_str(), &st) == 0 && st.isDirectory;
}

void FileOperations(const std::string& dir) {
    std::string file = In(dir, "DATA.BIN");
    FileHandle h = FileCreateNew(file.c_str());
    CHECK(h >= 0);
    // Bytes pass untranslated: no CR is added before a LF.
    const char bytes[] = "a\nb\r\n\x1a" "c";
    CHECK(FileWrite(h, bytes, sizeof bytes - 1) == static_cast<int32_t>(sizeof bytes - 1));
    CHECK(FileWrite(h, bytes, 0) == 0);
    CHECK(FileSeekFromEnd(h, 0) == static_cast<int32_t>(sizeof bytes - 1));
    CHECK(FileSeekTo(h, 2) == 2);
    CHECK(FileTell(h) == 2);
    CHECK(FileSeekTo(h, -1) < 0 && errno == EINVAL);
    CHECK(FileClose(h) == 0);

    // A second create of the same name fails with EEXIST, as for a directory.
    errno = 0;
    CHECK(FileCreateNew(file.c_str()) < 0 && errno == EEXIST);
    CHECK(FileCreateNew(dir.c_str()) < 0);

    h = FileOpenRead(file.c_str());
    CHECK(h >= 0);
    char back[16] = {};
    CHECK(FileRead(h, back, sizeof back) == static_cast<int32_t>(sizeof bytes - 1));
    CHECK(std::memcmp(back, bytes, sizeof bytes - 1) == 0);
    CHECK(FileRead(h, back, sizeof back) == 0);
    FileClose(h);

    errno = 0;
    CHECK(FileOpenRead(In(dir, "MISSING").c_str()) < 0 && errno == ENOENT);
    CHECK(std::strcmp(ErrorText(ENOENT), std::strerror(ENOENT)) == 0);

    // Only the modification time is set.
    CHECK(SetFileModificationTime(file.c_str(), 946684800) == 0);  // 2000-01-01 00:00 UTC
    CHECK(SetFileModificationTime(In(dir, "MISSING").c_str(), 946684800) != 0);

    CHECK(RemoveFile(file.c_str()) == 0);
    CHECK(RemoveFile(file.c_str()) != 0);
}

// The names Windows gives to something else: a trailing dot or blank is
// dropped (the file is created under the shorter name), a device name
// whatever follows its dot. Names that only resemble a device, and those
// Windows refuses outright, name no other file.
void FileNames(const std::string& dir) {
    struct {
        const char* name;
        bool another;
    } cases[] = {
        {"aux.c", true},    {"con.h", true},     {"notes.", true},   {"nul", true},
        {"trailing ", true}, {"NUL .txt", true},  {"Com9.log", true}, {"lpt1", true},
        {"PRN", true},      {"...", true},       {"COM0", false},    {"CONSOLE", false},
        {"A.NUL", false},   {"AUX_", false},     {".CON", false},    {"README.TXT", false},
        {"a?b", false},     {"tab\tx", false},
    };
    for (const auto& c : cases) {
        if (FileNameNamesAnotherFile(c.name, static_cast<int>(std::strlen(c.name))) != c.another) {
            std::printf("%s:%d: failed: FileNameNamesAnotherFile(\"%s\") should be %s\n", __FILE__,
                        __LINE__, c.name, c.another ? "true" : "false");
            ++failures;
        }
    }
    // As the answer says: "DROPPED." is created as DROPPED.
    std::string dotted = In(dir, "DROPPED.");
    FileHandle h = FileCreateNew(dotted.c_str());
    CHECK(h >= 0);
    CHECK(FileClose(h) == 0);
    PathStatus st{};
    CHECK(GetPathStatus(In(dir, "DROPPED").c_str(), &st) == 0 && !st.isDirectory);
    CHECK(RemoveFile(In(dir, "DROPPED").c_str()) == 0);
}

void PathStatuses(const std::string& dir) {
    PathStatus st{};
    CHECK(IsDirectory(dir));
    CHECK(IsDirectory("C:\\"));
    CHECK(GetPathStatus("C:", &st) != 0);  // a bare drive does not exist
    std::string sub = In(dir, "SUB");
    // No access control list is read: every directory may hold the work
    // directory.
    CHECK(IsPrivateParent(dir.c_str()));
    CHECK(MakeDirectory(sub.c_str()) == 0);
    CHECK(MakeDirectory(sub.c_str()) != 0 && errno == EEXIST);
    // ? and * are no search patterns here.
    CHECK(GetPathStatus(In(dir, "SU?").c_str(), &st) != 0);
    CHECK(GetPathStatus(In(dir, "S*").c_str(), &st) != 0);
    // A trailing backslash names the same directory (Windows' own
    // temporary path ends in one); a file named so is none.
    CHECK(IsDirectory(sub + "\\"));
    CHECK(IsDirectory(sub + "\\\\"));
    CHECK(IsDirectory(sub + "/"));
    CHECK(IsDirectory("C:/"));
    std::string file = In(sub.c_str(), "FILE.TXT");
    FileHandle h = FileCreateNew(file.c_str());
    CHECK(h >= 0 && FileClose(h) == 0);
    CHECK(GetPathStatus(file.c_str(), &st) == 0 && !st.isDirectory);
    CHECK(GetPathStatus((file + "\\").c_str(), &st) != 0);
    CHECK(GetPathStatus(In(sub.c_str(), "MISSING\\").c_str(), &st) != 0);
    CHECK(RemoveFile(file.c_str()) == 0);
    CHECK(RemoveDirectory(sub.c_str()) == 0);
    CHECK(!IsDirectory(sub));
    CHECK(!IsDirectory(sub + "\\"));

    char full[kPathCapacity];
    CHECK(ResolveFullPath(full, sizeof full, (dir + "\\X\\..\\Y").c_str()) == 1);
    CHECK(std::string(full) == In(dir, "Y"));
    char tiny[4];
    CHECK(ResolveFullPath(tiny, sizeof tiny, dir.c_str()) == 0 && tiny[0] == '\0');
}

void SystemInformation() {
    int drive = GetTempDrive('c') & 0xFF;
    CHECK(drive >= 'A' && drive <= 'Z');
    char windows[kPathCapacity];
    CHECK(GetWindowsDirectory(windows, sizeof windows) > 0 && windows[1] == ':');
    char small[4];
    CHECK(GetWindowsDirectory(small, sizeof small) == 0 && small[0] == '\0');
    // Windows always has its directory: usable, and named as it is.
    char usable[kPathCapacity];
    CHECK(WindowsDirectoryUsable(usable, sizeof usable) == 1 && std::strcmp(usable, windows) == 0);
    CHECK(WindowsDirectoryUsable(small, sizeof small) == 1 && small[0] == '\0');
    char self[kPathCapacity];
    int n = GetModuleFileName(nullptr, self, sizeof self);
    CHECK(n > 0 && std::strstr(self, "backend_check.exe") != nullptr);
    CHECK(GetModuleFileName(nullptr, small, sizeof small) == 0 && small[0] == '\0');
    CHECK(GetCurrentDrive() >= 1 && GetCurrentDrive() <= 26);
    uint64_t free = 0;
    CHECK(QueryDriveFreeBytes(3, "C:\\", &free) == 1 && free > 0);
    CHECK(QueryDriveFreeBytes(0, "", &free) == 0);

    char text[8];
    CHECK(wsprintf(text, sizeof text, "%s", "abcdefghij") == 7 && std::strcmp(text, "abcdefg") == 0);
    CHECK(wsprintf(text, sizeof text, "%c%d%ld", 'x', 42, 7L) == 4 && std::strcmp(text, "x427") == 0);
}

void Profiles(const std::string& dir) {
    std::string ini = In(dir, "TEST.INI");
    CHECK(WritePrivateProfileString("Loader", "Active", "7", ini.c_str()));
    CHECK(WritePrivateProfileString("Other", "Key", "kept", ini.c_str()));
    CHECK(GetPrivateProfileInt("Loader", "Active", 0, ini.c_str()) == 7);
    CHECK(GetPrivateProfileInt("loader", "ACTIVE", 0, ini.c_str()) == 7);
    WritePrivateProfileString("Loader", nullptr, nullptr, ini.c_str());
    CHECK(GetPrivateProfileInt("Loader", "Active", 3, ini.c_str()) == 3);
    char buffer[64] = {};
    FileHandle h = FileOpenRead(ini.c_str());
    CHECK(h >= 0);
    FileRead(h, buffer, sizeof buffer - 1);
    FileClose(h);
    CHECK(std::strstr(buffer, "[Other]") != nullptr && std::strstr(buffer, "Key=kept") != nullptr);
    CHECK(std::strstr(buffer, "Loader") == nullptr);
    RemoveFile(ini.c_str());
}

// Waits for the module's presence to become want; false after some three
// minutes, a hang.
bool ModuleBecomes(const char* name, bool want) {
    for (int i = 0; i < 1800; ++i) {
        if ((GetModuleHandle(name) != nullptr) == want) return true;
        ::Sleep(100);
    }
    return false;
}

// The deleter (sleeper.exe, started with SLEEPER_UNTIL) runs until this
// file exists: it ends when the checks have seen it, not after a time.
std::string gDeleterStop;

// Tells the running deleter to end; true once it is gone.
bool DeleterEnds() {
    FileHandle stop = FileCreateNew(gDeleterStop.c_str());
    if (stop >= 0) FileClose(stop);
    bool gone = ModuleBecomes("_ZURAD", false);
    RemoveFile(gDeleterStop.c_str());
    return stop >= 0 && gone;
}

void ProgramsAndModules(const std::string& dir, const std::string& zurad) {
    CHECK(GetModuleHandle("_ZURAD") == nullptr);
    // Nothing started yet: nothing runs, and no exit code is known.
    int status = -1;
    CHECK(StartedProgramsRunning() == 0);
    CHECK(StartedProgramsFollowed() != 0);
    CHECK(!SetupProgramExitStatus(&status));
    // The deleter counts as loaded while a process of that program name runs,
    // whatever the case of its file name.
    CHECK(WinExec(zurad.c_str(), SW_SHOW) == 33);
    CHECK(StartedProgramsRunning() != 0);
    CHECK(!SetupProgramExitStatus(&status));
    CHECK(ModuleBecomes("_ZURAD", true));
    CHECK(GetModuleHandle("_zurad") != nullptr);
    CHECK(GetModuleHandle("_ZURA") == nullptr);
    CHECK(DeleterEnds());
    CHECK(StartedProgramsRunning() == 0);
    CHECK(SetupProgramExitStatus(&status) && status == 0);

    CHECK(WinExec(In(dir, "NOSUCH.EXE").c_str(), SW_SHOW) == 2);
    CHECK(WinExec(In(dir, "NODIR\\NOSUCH.EXE").c_str(), SW_SHOW) == 3);
    std::string text = In(dir, "TEXT.EXE");
    FileHandle h = FileCreateNew(text.c_str());
    FileWrite(h, "not a program", 13);
    FileClose(h);
    UINT answer = WinExec(text.c_str(), SW_SHOW);
    CHECK(answer < 32 && answer != 0);
    RemoveFile(text.c_str());
}

// A setup program that needs administrator rights: Windows refuses the
// plain start with ERROR_ELEVATION_REQUIRED (here from the seam, as Wine
// never asks for elevation), and the program is started again through
// the shell, for real. zurad is a path with blanks.
void ElevatedStarts(const std::string& dir, const std::string& zurad) {
    using platform::win32::seams::FailNextStart;
    using platform::win32::seams::Start;
    using platform::win32::seams::StartsTried;
    namespace seams = platform::win32::seams;

    // No elevation asked: one plain start, and the shell is never involved.
    seams::Reset();
    CHECK(WinExec(zurad.c_str(), SW_SHOW) == 33);
    CHECK(StartsTried(Start::Direct) == 1 && StartsTried(Start::Elevated) == 0);
    CHECK(ModuleBecomes("_ZURAD", true));
    CHECK(DeleterEnds());

    // Elevation required: the second start really runs the program.
    seams::Reset();
    FailNextStart(Start::Direct, ERROR_ELEVATION_REQUIRED);
    CHECK(WinExec(zurad.c_str(), SW_SHOW) == 33);
    CHECK(StartsTried(Start::Direct) == 1 && StartsTried(Start::Elevated) == 1);
    CHECK(ModuleBecomes("_ZURAD", true));
    // Followed by the process handle the shell gave.
    int status = -1;
    CHECK(StartedProgramsRunning() != 0);
    CHECK(!SetupProgramExitStatus(&status));
    CHECK(DeleterEnds());
    CHECK(StartedProgramsRunning() == 0);
    CHECK(SetupProgramExitStatus(&status) && status == 0);

    // The user refuses the consent prompt: a failed start, as WinExec says it.
    seams::Reset();
    FailNextStart(Start::Direct, ERROR_ELEVATION_REQUIRED);
    FailNextStart(Start::Elevated, ERROR_CANCELLED);
    CHECK(WinExec(zurad.c_str(), SW_SHOW) == kExecAccessDenied);
    CHECK(StartsTried(Start::Elevated) == 1);

    // Any other refusal of the plain start is final: no consent prompt.
    seams::Reset();
    FailNextStart(Start::Direct, ERROR_ACCESS_DENIED);
    CHECK(WinExec(zurad.c_str(), SW_SHOW) == kExecAccessDenied);
    CHECK(StartsTried(Start::Elevated) == 0);

    // A program that is not there fails the plain start before any shell.
    seams::Reset();
    CHECK(WinExec(In(dir, "NOSUCH.EXE").c_str(), SW_SHOW) == kExecFileNotFound);
    CHECK(StartsTried(Start::Elevated) == 0);
    CHECK(GetModuleHandle("_ZURAD") == nullptr);
    seams::Reset();
}

// The package's command line tail: where the program name ends, as
// CommandLineToArgvW ends it, and how the tail follows the setup
// program's path, for a direct start and for the shell.
void CommandLineTails() {
    using platform::win32::CommandLineTail;
    using platform::win32::ProgramCommandLine;
    using platform::win32::ShellParameters;
    const struct {
        const wchar_t* commandLine;
        const wchar_t* tail;
    } tails[] = {
        {L"\"C:\\Program Files\\PRODUCT.EXE\" /S", L" /S"},
        {L"PRODUCT.EXE", L""},
        {L"PRODUCT.EXE  a \"b c\"", L"  a \"b c\""},
        {L"PRODUCT.EXE\t/S", L"\t/S"},
        {L"\"PRODUCT\"/S x", L"/S x"},          // the name ends at its closing quote
        {L"\"C:\\a\\\" b", L" b"},             // no escape inside the name
        {L"\"C:\\unclosed name /S", L""},
        {L"", L""},
    };
    for (const auto& t : tails) CHECK(CommandLineTail(t.commandLine) == t.tail);
    CHECK(CommandLineTail(nullptr).empty());

    const std::wstring path = L"C:\\My Temp\\QBINST0\\SETUP.EXE";
    CHECK(ProgramCommandLine(path, L"") == L"\"C:\\My Temp\\QBINST0\\SETUP.EXE\"");
    CHECK(ProgramCommandLine(path, L"  /S") == L"\"C:\\My Temp\\QBINST0\\SETUP.EXE\"  /S");
    CHECK(ProgramCommandLine(path, L"/S x") == L"\"C:\\My Temp\\QBINST0\\SETUP.EXE\" /S x");
    CHECK(ShellParameters(L" \t /S  \"a b\" ") == L"/S  \"a b\" ");
    CHECK(ShellParameters(L"  ").empty());
}

// What args_probe.exe reported of its start: its raw command line and its
// arguments; false when no report came.
bool ProbeReport(const std::string& dir, std::string* raw, std::vector<std::string>* args) {
    std::string path = In(dir, "args-report.txt");
    PathStatus st{};
    for (int i = 0; i < 1800 && GetPathStatus(path.c_str(), &st) != 0; ++i) ::Sleep(100);
    FILE* report = std::fopen(path.c_str(), "rb");
    if (report == nullptr) return false;
    char line[4096];
    raw->clear();
    args->clear();
    bool ended = false;
    while (std::fgets(line, sizeof line, report) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (text.rfind("raw ", 0) == 0) *raw = text.substr(4);
        if (text.rfind("arg ", 0) == 0) args->push_back(text.substr(4));
        if (text == "end") ended = true;
    }
    std::fclose(report);
    RemoveFile(path.c_str());
    return ended;
}

// The setup program's arguments reach it on both ways WinExec starts a
// program: directly, and through the shell when it needs administrator
// rights.
void SetupArgumentsReachTheProgram(const std::string& dir, const std::string& probe) {
    using platform::win32::SetSetupArguments;
    using platform::win32::seams::FailNextStart;
    using platform::win32::seams::Start;
    namespace seams = platform::win32::seams;
    const std::vector<std::string> expected = {"/S", "a b", "C:\\dir\\", "say \"hi\""};
    SetSetupArguments(L" /S \"a b\" C:\\dir\\ \"say \\\"hi\\\"\"");
    for (bool elevated : {false, true}) {
        seams::Reset();
        if (elevated) FailNextStart(Start::Direct, ERROR_ELEVATION_REQUIRED);
        CHECK(WinExec(probe.c_str(), SW_SHOW) == 33);
        CHECK(seams::StartsTried(Start::Elevated) == (elevated ? 1 : 0));
        std::string raw;
        std::vector<std::string> args;
        CHECK(ProbeReport(dir, &raw, &args));
        CHECK(args == expected);
        const std::string tail = "/S \"a b\" C:\\dir\\ \"say \\\"hi\\\"\"";
        CHECK(raw.size() > tail.size() && raw.compare(raw.size() - tail.size(), tail.size(), tail) == 0);
        if (!elevated) CHECK(raw == "\"" + probe + "\" " + tail);
    }
    // A command line longer than Windows takes is refused before anything
    // starts, on neither way.
    SetSetupArguments(L" " + std::wstring(32760, L'a'));
    seams::Reset();
    UINT answer = WinExec(probe.c_str(), SW_SHOW);
    CHECK(answer < 32 && answer != 0);
    CHECK(seams::StartsTried(Start::Elevated) == 0);
    CHECK(StartedProgramsRunning() == 0);
    SetSetupArguments(L"");
    seams::Reset();
}

// Started without the boundary: a process of program with its current
// directory in cwd (when given), ended by gDeleterStop.
::HANDLE StartHolder(const std::string& program, const char* cwd) {
    std::string line = "\"" + program + "\"";
    ::STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    ::PROCESS_INFORMATION process = {};
    if (!::CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, cwd, &startup, &process))
        return nullptr;
    ::CloseHandle(process.hThread);
    return process.hProcess;
}

bool EndHolder(::HANDLE process) {
    FileHandle stop = FileCreateNew(gDeleterStop.c_str());
    if (stop >= 0) FileClose(stop);
    bool ended = ::WaitForSingleObject(process, 60000) == 0;  // WAIT_OBJECT_0
    ::CloseHandle(process);
    RemoveFile(gDeleterStop.c_str());
    return ended;
}

// Whether WorkDirectoryInUse sees each way a process can hold a directory;
// each answer is printed, as it is what Wine makes of the sharing rules.
// dir\USE holds LIB.DLL (planted.dll, copied there by the scenario).
void WorkDirectoryUse(const std::string& dir, const std::string& sleeper) {
    std::string use = In(dir, "USE");
    std::string sub = In(use, "SUB");
    CHECK(IsDirectory(use));
    ::CreateDirectoryA(sub.c_str(), nullptr);
    std::string data = In(use, "DATA.BIN");
    FileHandle h = FileCreateNew(data.c_str());
    FileWrite(h, "data", 4);
    FileClose(h);
    std::string image = In(use, "RUN.EXE");
    CHECK(::CopyFileA(sleeper.c_str(), image.c_str(), TRUE));
    CHECK(WorkDirectoryInUse(use.c_str()) == 0);
    CHECK(WorkDirectoryInUse(In(dir, "NOSUCH").c_str()) == 0);

    // An open data file, shared for reading as programs open them.
    ::HANDLE file = ::CreateFileA(data.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    CHECK(file != INVALID_HANDLE_VALUE);
    BOOL open = WorkDirectoryInUse(use.c_str());
    std::printf("in use while a data file is open: %d\n", open);
    CHECK(open != 0);
    ::CloseHandle(file);
    CHECK(WorkDirectoryInUse(use.c_str()) == 0);

    // A loaded DLL.
    ::HMODULE library = ::LoadLibraryA(In(use, "LIB.DLL").c_str());
    CHECK(library != nullptr);
    BOOL loaded = WorkDirectoryInUse(use.c_str());
    std::printf("in use while a DLL is loaded: %d\n", loaded);
    CHECK(loaded != 0);
    if (library != nullptr) ::FreeLibrary(library);
    CHECK(WorkDirectoryInUse(use.c_str()) == 0);

    // A running image.
    ::HANDLE running = StartHolder(image, nullptr);
    CHECK(running != nullptr);
    BOOL imageHeld = running != nullptr && WorkDirectoryInUse(use.c_str());
    std::printf("in use while its program runs: %d\n", imageHeld);
    CHECK(imageHeld != 0);
    if (running != nullptr) CHECK(EndHolder(running));
    CHECK(WorkDirectoryInUse(use.c_str()) == 0);

    // A working directory below it, of a program from elsewhere.
    ::HANDLE inside = StartHolder(sleeper, sub.c_str());
    CHECK(inside != nullptr);
    BOOL cwdHeld = inside != nullptr && WorkDirectoryInUse(use.c_str());
    std::printf("in use while a process works in it: %d\n", cwdHeld);
    if (inside != nullptr) CHECK(EndHolder(inside));
    CHECK(WorkDirectoryInUse(use.c_str()) == 0);
}

// A core window procedure that hands every message to DefWindowProc and
// notes the wParam of WM_GETTEXT as the core saw it.
platform::WPARAM seenGetTextWParam = 0;
platform::LRESULT PassingProc(platform::HWND window, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) {
    if (message == WM_GETTEXT) seenGetTextWParam = wParam;
    return DefWindowProc(window, message, wParam, lParam);
}
intptr_t RealPassingProc(platform::win32::RealWindow window, unsigned int message,
                         uintptr_t wParam, intptr_t lParam) {
    return platform::win32::ForwardWindowMessage(PassingProc, window, message, wParam, lParam);
}

void Forwarding() {
    // Without a bound real procedure a class cannot be registered.
    platform::WNDCLASS unbound = {};
    unbound.lpfnWndProc = [](platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM) -> platform::LRESULT { return 0; };
    unbound.lpszClassName = "Unbound";
    CHECK(RegisterClass(&unbound) == 0);

    platform::win32::BindWindowProc(PassingProc, RealPassingProc);
    platform::WNDCLASS wc = {};
    wc.lpfnWndProc = PassingProc;
    wc.hInstance = reinterpret_cast<platform::HINSTANCE>(::GetModuleHandleA(nullptr));
    wc.lpszClassName = "Passing";
    CHECK(RegisterClass(&wc) != 0);
    platform::HWND window = CreateWindow("Passing", "abcdefghij", WS_DISABLED, 0, 0, 0, 0, nullptr, nullptr,
                               wc.hInstance, nullptr);
    CHECK(window != nullptr);
    // A buffer size beyond 16 bits: the core sees its low word (4), the
    // real default handling the whole of it, so the text is not cut to 3.
    char text[64] = {};
    ::LRESULT n = ::SendMessageA(reinterpret_cast<::HWND>(window), WM_GETTEXT, 0x10004,
                                 reinterpret_cast<::LPARAM>(text));
    CHECK(seenGetTextWParam == 4);
    CHECK(n == 10 && std::strcmp(text, "abcdefghij") == 0);
    CHECK(DestroyWindow(window));
}

// The work directory's own access control list: the user, SYSTEM and the
// Administrators, full access passed on to what is made inside, nothing
// from the parent. The descriptor MakeDirectory passes, as SDDL; then a
// directory it made, whose list Wine reads back from the Unix permission
// bits it derived from that descriptor: nobody else ("WD", everyone) in,
// as there is in its parent.
std::string Sddl(::PSECURITY_DESCRIPTOR sd) {
    char* text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                                &text, nullptr))
        return "?";
    std::string s = text;
    ::LocalFree(text);
    return s;
}

std::string SddlOfPath(const std::string& path) {
    ::HANDLE h = ::CreateFileA(path.c_str(), READ_CONTROL, 7, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                               nullptr);
    if (h == INVALID_HANDLE_VALUE) return "?";
    ::PACL dacl = nullptr;
    ::PSECURITY_DESCRIPTOR sd = nullptr;
    ::DWORD e = ::GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd);
    ::CloseHandle(h);
    if (e != ERROR_SUCCESS) return "?";
    std::string s = Sddl(sd);
    ::LocalFree(sd);
    return s;
}

void PrivateDirectories(const std::string& dir) {
    std::string user = "?";
    ::HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        unsigned char buffer[256];
        ::DWORD size = 0;
        char* text = nullptr;
        if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
            ::ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &text)) {
            user = text;
            ::LocalFree(text);
        }
        ::CloseHandle(token);
    }
    platform::win32::PrivateDirectorySecurity security;
    CHECK(security.Attributes() != nullptr);
    std::string given = security.Attributes() ? Sddl(security.Attributes()->lpSecurityDescriptor) : "";
    std::printf("the work directory's list: %s\n", given.c_str());
    CHECK(given == "D:P(A;OICI;FA;;;" + user + ")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");

    std::string made = In(dir, "PRIVATE");
    CHECK(MakeDirectory(made.c_str()) == 0);
    CHECK(MakeDirectory(made.c_str()) != 0 && errno == EEXIST);
    std::string readBack = SddlOfPath(made), parent = SddlOfPath(dir);
    std::printf("read back: %s (its parent: %s)\n", readBack.c_str(), parent.c_str());
    CHECK(readBack.find(user) != std::string::npos);
    CHECK(readBack.find(";WD)") == std::string::npos && parent.find(";WD)") != std::string::npos);
    CHECK(RemoveDirectory(made.c_str()) == 0);
    CHECK(MakeDirectory(In(dir, "NO\\SUCH\\PARENT").c_str()) != 0 && errno == ENOENT);
}

// A request to end comes as a message: a close waiting in the queue ends a
// step (EndOfRunRequested looks for it there) and stays in the queue, in
// its place; so does the program's own request.
void EndOfRun() {
    ::HWND window = ::CreateWindowExA(0, "STATIC", "end", 0, 0, 0, 0, 0, nullptr, nullptr,
                                      ::GetModuleHandleA(nullptr), nullptr);
    CHECK(window != nullptr);
    ::PostMessageA(window, WM_USER + 7, 0, 0);
    CHECK(EndOfRunRequested() == 0);  // another message is no request
    ::PostMessageA(window, WM_CLOSE, 0, 0);
    // The queue is looked at every few milliseconds, not at each call: the
    // request is seen within a deadline that only catches a hang.
    ULONGLONG deadline = ::GetTickCount64() + 60000;
    while (EndOfRunRequested() == 0 && ::GetTickCount64() < deadline) {
    }
    CHECK(EndOfRunRequested() != 0);
    ::MSG first = {}, second = {};
    CHECK(::PeekMessageA(&first, window, 0, 0, PM_REMOVE) && first.message == WM_USER + 7);
    CHECK(::PeekMessageA(&second, window, 0, 0, PM_REMOVE) && second.message == WM_CLOSE);
    ::DestroyWindow(window);
    RequestEndOfRun();
    CHECK(EndOfRunRequested() != 0);
}

// Names the ANSI code page (1252 here) cannot hold: never a look-alike,
// which may name another file ("\u0141\u00f3d\u017a" would become "L\xf3dz").
void AnsiTexts() {
    using platform::win32::ToAnsi;
    using platform::win32::ToAnsiExactly;
    const struct {
        const wchar_t* wide;
        const char* ansi;  // what ToAnsi gives
        bool exact;
    } cases[] = {
        {L"C:\\wt\\L\x00f3" L"dz", "C:\\wt\\L\xf3" "dz", true},
        {L"C:\\wt\\\x0141\x00f3" L"d\x017a", "C:\\wt\\?\xf3" "d?", false},
        {L"C:\\wt\\\x0417\x0430\x0433\x0440\x0443\x0437\x043a\x0438", "C:\\wt\\????????", false},
        {L"", "", true},
    };
    for (const auto& c : cases) {
        char buffer[64];
        bool exact = !c.exact;
        int n = ToAnsi(c.wide, buffer, sizeof buffer, &exact);
        CHECK(exact == c.exact);
        CHECK(n == static_cast<int>(std::strlen(c.ansi)) && std::strcmp(buffer, c.ansi) == 0);
        n = ToAnsiExactly(c.wide, buffer, sizeof buffer);
        CHECK(c.exact ? std::strcmp(buffer, c.ansi) == 0 : (n == 0 && buffer[0] == '\0'));
        // A text that does not fit is no text.
        CHECK(c.ansi[0] == '\0' || (ToAnsi(c.wide, buffer, 4, &exact) == 0 && !exact && buffer[0] == '\0'));
    }

    // The environment as the system holds it: TEMP naming a folder the code
    // page cannot hold keeps '?' (no folder), never the look-alike.
    ::SetEnvironmentVariableW(L"LOADER_CHECK_TEMP", L"C:\\wt\\\x0141\x00f3" L"d\x017a");
    const char* value = GetEnvironmentValue("LOADER_CHECK_TEMP");
    CHECK(value != nullptr && std::strcmp(value, "C:\\wt\\?\xf3" "d?") == 0);
    ::SetEnvironmentVariableW(L"LOADER_CHECK_TEMP", L"C:\\wt\\L\x00f3" L"dz");
    value = GetEnvironmentValue("loader_check_temp");  // any case
    CHECK(value != nullptr && std::strcmp(value, "C:\\wt\\L\xf3" "dz") == 0);
    ::SetEnvironmentVariableW(L"LOADER_CHECK_TEMP", L"");
    value = GetEnvironmentValue("LOADER_CHECK_TEMP");
    CHECK(value != nullptr && value[0] == '\0');
    ::SetEnvironmentVariableW(L"LOADER_CHECK_TEMP", nullptr);
    CHECK(GetEnvironmentValue("LOADER_CHECK_TEMP") == nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::printf("usage: backend_check.exe SCRATCH-DIR ZURAD-PROGRAM ZURAD-PROGRAM-WITH-BLANKS ARGS-PROBE\n");
        return 100;
    }
    std::string dir = argv[1];
    gDeleterStop = In(dir, "DELETER.END");
    ::SetEnvironmentVariableA("SLEEPER_UNTIL", gDeleterStop.c_str());
    FileOperations(dir);
    PathStatuses(dir);
    FileNames(dir);
    SystemInformation();
    Profiles(dir);
    ProgramsAndModules(dir, argv[2]);
    ElevatedStarts(dir, argv[3]);
    CommandLineTails();
    SetupArgumentsReachTheProgram("C:\\loader-test", argv[4]);
    WorkDirectoryUse(dir, argv[2]);
    Forwarding();
    PrivateDirectories(dir);
    EndOfRun();
    AnsiTexts();
    std::printf("%d failed\n", failures);
    return failures;
}
