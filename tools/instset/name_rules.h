// The entry-name rules of installset/ in words, for create's refusals and
// verify's problems alike.
#pragma once

#include <string>

namespace instset {

// Why `name` cannot be stored as an entry name, as a phrase that follows
// `entry name "NAME"`; empty when it can. A file entry must also fit beside
// the shortest work directory; a volume link or a volume's own file name
// need not.
std::string NameProblem(const std::string& name, bool fileEntry);

}  // namespace instset
