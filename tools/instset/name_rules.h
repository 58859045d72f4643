// The entry-name rules in words, for create's refusals and verify's
// problems alike: the core's own (installset/), and those of the platform
// whose loader the package is for.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace instset {

// The name with its ASCII letters upper-cased: the loader's names are
// compared without regard to ASCII case.
std::string UpperCased(std::string name);

// The loader a package is for: a Windows (PE) program file runs the Win32
// loader; any other is taken for the POSIX loader.
enum class Target { Posix, Windows };

struct CodePage;

// The form in which two stored names that name the same file on the
// target are equal: for Windows the name in its code page with every
// letter upper-cased as Windows compares file names (not only ASCII: "é"
// and "É" name one file); for the POSIX loader, which matches names
// exactly and then without regard to ASCII case, the ASCII letters
// upper-cased. A name the code page cannot decode is compared by its
// bytes, ASCII letters upper-cased.
std::string CaseKey(const std::string& stored, Target target, const CodePage& codePage);

// The words that follow a refusal of two names that CaseKey takes for one.
std::string SameNameRule(Target target);

// Why `name` cannot be stored as an entry name for the loader of `target`,
// as a phrase that follows `entry name "NAME"`; empty when it can. A file
// entry must also fit beside the shortest work directory; a volume link or
// a volume's own file name need not. Every loader needs a plain file name;
// the POSIX loader's paths take ? and * as wildcards; Windows refuses
// control characters and < > " | ? *, and creates another file or opens a
// device for a trailing dot or blank and the device names.
std::string NameProblem(const std::string& name, bool fileEntry, Target target);

// Why Windows could not create a file of this name, as NameProblem says
// it; empty when it could. For the warnings on a POSIX package's names.
std::string WindowsNameProblem(const std::string& name);

// True when the Windows loader refuses a file entry of this name as a
// damaged header (the name would reach another file or a device), as the
// Win32 back end answers FileNameNamesAnotherFile.
bool WindowsLoaderRefuses(const std::string& name);

// The components of a relative path of a set with folders, split at '\\'
// (empty ones included).
std::vector<std::string> PathComponents(const std::string& path);

// NameProblem for the name of a file or a folder in a set with folders:
// each component a name NameProblem takes (as a volume link's, with no
// room rule of its own), and a file's whole path within the room beside
// the shortest work directory.
std::string PathNameProblem(const std::string& path, bool fileEntry, Target target);

// WindowsNameProblem of the first component that Windows could not create.
std::string WindowsPathProblem(const std::string& path);

// WindowsLoaderRefuses for a path: true when a component is refused.
bool WindowsLoaderRefusesPath(const std::string& path);

// The folders the loader makes for the next entry of a set with folders,
// as it makes them: the entry's parent folders that are not on the way to
// the folder the last entry lay in (*current), and for a folder entry the
// folder itself, which must be new. *made holds every folder made so far
// by its CaseKey. A folder the set has left before, or one whose CaseKey
// is taken (by a folder or, in *names, a file), is a name the loader finds
// taken: the result is then the problem, else empty; *current and *made
// are updated.
std::string FolderStep(const std::string& name, bool isFolder, Target target, const CodePage& codePage,
                       std::string* current, std::set<std::string>* made, const std::set<std::string>& names);

}  // namespace instset
