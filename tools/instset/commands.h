// The commands of instset. Each takes the arguments after the command name
// and returns the exit code: 0 done, 1 failed, 2 wrong call.
#pragma once

#include <string>

int RunList(int argc, char** argv);
int RunVerify(int argc, char** argv);
int RunExtract(int argc, char** argv);
int RunCreate(int argc, char** argv);

// The package's version, for --version and the help.
extern const char kInstsetVersion[];

// A wrong call of `instset COMMAND`: one line naming what is wrong, then
// the pointer to the command's help, on standard error. Returns 2.
int ReportUsageError(const char* command, const std::string& what);
