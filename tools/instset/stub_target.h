// The stubs installed with instset, found from instset's own place: the
// installed tree keeps them in ../lib/<package>/ beside bin/, the build
// tree in bin/ (Linux) and win32/bin/ (Windows) of the build directory.
#pragma once

#include <string>
#include <vector>

// The directory of the stubs under lib/ (the Debian package's name).
#ifndef INSTSET_PACKAGE
#define INSTSET_PACKAGE "instset"
#endif

namespace instset {

// The names --target takes, as one line for messages: "linux|windows".
extern const char kTargetNames[];

// True when `target` is a name --target takes.
bool IsTarget(const std::string& target);

// The places a stub for `target` is looked for when instset's own program
// file is `self`, in the order they are tried. The build tree's place is
// one only when the directory above `self`'s holds a CMakeCache.txt, so
// that an installed instset never takes an unrelated program beside it.
std::vector<std::string> TargetStubPlaces(const std::string& target, const std::string& self);

// The first of the places that is a regular file; empty when none is.
std::string FindTargetStub(const std::vector<std::string>& places);

// This program's own file, with every link resolved (/proc/self/exe);
// empty when the system does not tell.
std::string OwnProgramPath();

}  // namespace instset
