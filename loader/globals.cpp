// The globals of the run, beside the one LoaderContext.
#include "loader/loader.h"

LoaderContext gContext;
HWND hwndMain = nullptr;
HINSTANCE hInst = nullptr;
int16_t fSetupSeen = 0;
int16_t nCountdown = 1800;

const char kLoaderClassName[] = "ZefLoader";
const char kProfileFile[] = "orvane.ini";
const char kLoaderSection[] = "Loader";
