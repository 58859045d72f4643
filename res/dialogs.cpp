// The POSIX program's dialog templates: what loader.rc is for the Windows
// program, a table the back end's DialogBoxParam finds by name.
#include "platform/dialog_templates.h"
#include "res/loaderdir.h"

namespace {

const platform::DialogControlTemplate kLoaderDirControls[] = {
    {LOADERDIR_EDIT},
    {LOADERDIR_OK},
    {LOADERDIR_CANCEL},
    {LOADERDIR_STATIC},
};

const platform::DialogTemplate kLoaderDirTemplate = {
    LOADERDIR_NAME, LOADERDIR_STYLE, LOADERDIR_RECT, LOADERDIR_CAPTION,
    LOADERDIR_FONT_POINTS, LOADERDIR_FONT_NAME, kLoaderDirControls,
    static_cast<int>(sizeof kLoaderDirControls / sizeof kLoaderDirControls[0]),
};

}  // namespace

extern "C" const platform::DialogTemplate* const kProgramDialogs[] = {&kLoaderDirTemplate, nullptr};
