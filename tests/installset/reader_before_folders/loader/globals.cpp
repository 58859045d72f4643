// The globals of the run, beside the one LoaderContext.
#include "loader/loader.h"

using namespace platform;

LoaderContext gContext;
platform::HWND hwndMain = nullptr;
platform::HINSTANCE hInst = nullptr;
