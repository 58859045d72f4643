// The commands of instset. Each takes the arguments after the command name
// and returns the exit code: 0 done, 1 failed, 2 wrong call.
#pragma once

int RunList(int argc, char** argv);
int RunVerify(int argc, char** argv);
int RunExtract(int argc, char** argv);
int RunCreate(int argc, char** argv);
