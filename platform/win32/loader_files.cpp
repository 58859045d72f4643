// The file services' part that is the loader's: its paths are in the ANSI
// code page, every directory it makes is private to the user (win32.h's
// PrivateDirectorySecurity), and its work directories are recorded for the
// run that comes after a killed one (run_records.h).
#include <cerrno>
#include <string>

#include "platform/win32/program_files.h"
#include "platform/win32/run_records.h"
#include "platform/win32/win32.h"

namespace platform {
namespace win32 {

bool WidePathOf(const char* path, std::wstring* wide) {
    wide->clear();
    if (path[0] == '\0') return true;
    // As the runtime's ANSI calls take a path: every byte string is a text
    // of the code page.
    int n = ::MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (n <= 0) {
        errno = EILSEQ;
        return false;
    }
    wide->assign(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, path, -1, &(*wide)[0], n);
    wide->resize(static_cast<size_t>(n - 1));
    return true;
}

int ProgramPathOf(const wchar_t* path, char* buffer, int capacity) {
    bool exact = false;
    int n = ToAnsi(path, buffer, capacity, &exact);
    if (n > 0 && exact) return n;
    if (capacity > 0) buffer[0] = '\0';
    errno = n > 0 ? EILSEQ : ENAMETOOLONG;
    return 0;
}

PrivateDirectorySecurity::PrivateDirectorySecurity() {
    ::HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    ::DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size > 0 && size <= sizeof user_) ok_ = ::GetTokenInformation(token, TokenUser, user_, size, &size) != 0;
    ::CloseHandle(token);
    if (!ok_) return;
    ::DWORD systemSize = sizeof system_;
    ::DWORD adminsSize = sizeof admins_;
    ::PSID userSid = reinterpret_cast<::TOKEN_USER*>(user_)->User.Sid;
    ok_ = ::CreateWellKnownSid(WinLocalSystemSid, nullptr, system_, &systemSize) &&
          ::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins_, &adminsSize) &&
          ::InitializeAcl(reinterpret_cast<::PACL>(acl_), sizeof acl_, ACL_REVISION);
    // Full access, passed on to the files and folders made inside.
    const ::DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    for (::PSID sid : {userSid, static_cast<::PSID>(system_), static_cast<::PSID>(admins_)})
        ok_ = ok_ && ::AddAccessAllowedAceEx(reinterpret_cast<::PACL>(acl_), ACL_REVISION, inherit,
                                             FILE_ALL_ACCESS, sid);
    ok_ = ok_ && ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
          ::SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<::PACL>(acl_), FALSE) &&
          ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

int MakeProgramDirectory(const char* path, const std::wstring& wide) {
    PrivateDirectorySecurity security;
    // A directory that cannot be made private is not made at all.
    if (security.Attributes() == nullptr) {
        errno = EACCES;
        return -1;
    }
    if (CreateDirectoryWith(wide, security.Attributes()) != 0) return -1;
    NoteWorkDirectoryMade(path);
    return 0;
}

int RemoveProgramDirectory(const char* path, const std::wstring& wide) {
    DirectoryIdentity identity = IdentityOfDirectory(path);
    int removed = RemoveEmptyDirectory(wide);
    if (removed == 0) NoteWorkDirectoryRemoved(identity);
    return removed;
}

}  // namespace win32
}  // namespace platform
