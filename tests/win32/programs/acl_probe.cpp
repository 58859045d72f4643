// The setup program of the work directory's permissions test: reads back,
// with GetSecurityInfo, the access control lists of the directory it was
// started from and of each file in it, and writes them to
// C:\loader-test\acl-report.txt, one fact a line:
//   user SID                   the user it runs as
//   object NAME protected|inherits   NAME is "." for the directory
//   ace NAME SID MASK FLAGS    each entry of NAME's list, in order: ALLOW or
//                              DENY in front of the SID, the access mask and
//                              the ACE flags in hexadecimal
//   done
// Then it ends; it gives the loader no handshake.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "?";
    std::string s = text;
    LocalFree(text);
    return s;
}

void Report(FILE* out, const std::string& path, const char* name) {
    HANDLE h = CreateFileA(path.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(out, "object %s unreadable %lu\n", name, GetLastError());
        return;
    }
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD e = GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd);
    CloseHandle(h);
    if (e != ERROR_SUCCESS) {
        std::fprintf(out, "object %s unreadable %lu\n", name, e);
        return;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    std::fprintf(out, "object %s %s\n", name, (control & SE_DACL_PROTECTED) ? "protected" : "inherits");
    if (dacl == nullptr) {
        std::fprintf(out, "ace %s NULL-DACL\n", name);
    } else {
        for (DWORD i = 0; i < dacl->AceCount; ++i) {
            ACE_HEADER* header = nullptr;
            if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
            if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
                auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
                std::fprintf(out, "ace %s ALLOW %s %08lx %02x\n", name, SidText(&ace->SidStart).c_str(),
                             ace->Mask, header->AceFlags);
            } else if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
                auto* ace = reinterpret_cast<ACCESS_DENIED_ACE*>(header);
                std::fprintf(out, "ace %s DENY %s %08lx %02x\n", name, SidText(&ace->SidStart).c_str(),
                             ace->Mask, header->AceFlags);
            } else {
                std::fprintf(out, "ace %s TYPE%u\n", name, header->AceType);
            }
        }
    }
    LocalFree(sd);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    FILE* out = std::fopen("C:\\loader-test\\acl-report.tmp", "w");
    if (out == nullptr) return 1;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        unsigned char buffer[256];
        DWORD size = 0;
        if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
            std::fprintf(out, "user %s\n", SidText(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid).c_str());
        CloseHandle(token);
    }
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string dir(self, n);
    dir.erase(dir.find_last_of('\\'));
    Report(out, dir, ".");
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            Report(out, dir + "\\" + found.cFileName, found.cFileName);
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    std::fprintf(out, "done\n");
    std::fclose(out);
    // Complete before the test reads it.
    MoveFileExA("C:\\loader-test\\acl-report.tmp", "C:\\loader-test\\acl-report.txt", MOVEFILE_REPLACE_EXISTING);
    return 0;
}
