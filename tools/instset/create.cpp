// Placeholder until the writer lands.
#include <cstdio>

#include "tools/instset/commands.h"

int RunCreate(int, char**) {
    std::fputs("instset create: not built yet\n", stderr);
    return 2;
}
