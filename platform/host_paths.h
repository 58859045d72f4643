// Host paths beside DOS paths, for tools that run on the host and use the
// core there (instset): the conversion the back end's DOS view makes.
// Declared once here, implemented by the back end.
#pragma once

#include <string>

namespace platform {

// The DOS path of an absolute host path: false with errno set when no
// drive holds it, a name in it has no DOS form, or it does not fit 260
// characters.
bool DosPathOfHostPath(const std::string& hostPath, std::string* dosPath);

// The host path that a DOS path names (each component matched without
// regard to ASCII case; one that matches two or more host names names
// none, unless it has a lower-case letter and one is exactly it): false
// with errno set when it has none.
bool HostPathOfDosPath(const char* dosPath, std::string* hostPath);

}  // namespace platform
