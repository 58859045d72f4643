// The names the loader and the setup program agree on: the configuration
// file in the Windows directory, the loader's section in it, the key the
// setup program keeps nonzero while it runs, and the module whose presence
// means the setup's deleter still needs the files.
#pragma once

extern const char kProfileFile[];    // "orvane.ini"
extern const char kLoaderSection[];  // "Loader"
extern const char kActiveKey[];      // "Active"
extern const char kDeleterModule[];  // "_ZURAD"
