// The POSIX program's dialog templates: what loader.rc is for the Windows
// program, a table the back end's DialogBoxParam finds by name and the
// user's language.
#include "platform/dialog_templates.h"
#include "res/loaderdir.h"

namespace {

const platform::DialogControlTemplate kLoaderDirControlsDe[] = {
    {LOADERDIR_EDIT},
    {LOADERDIR_OK},
    {LOADERDIR_CANCEL},
    {LOADERDIR_STATIC},
};

const platform::DialogControlTemplate kLoaderDirControlsEn[] = {
    {LOADERDIR_EDIT},
    {LOADERDIR_OK},
    {LOADERDIR_CANCEL_EN},
    {LOADERDIR_STATIC_EN},
};

const platform::DialogTemplate kLoaderDirTemplateDe = {
    LOADERDIR_NAME, LOADERDIR_STYLE, LOADERDIR_RECT, LOADERDIR_CAPTION,
    LOADERDIR_FONT_POINTS, LOADERDIR_FONT_NAME, kLoaderDirControlsDe,
    static_cast<int>(sizeof kLoaderDirControlsDe / sizeof kLoaderDirControlsDe[0]),
    LOADERDIR_LANGUAGE_DE,
};

const platform::DialogTemplate kLoaderDirTemplateEn = {
    LOADERDIR_NAME, LOADERDIR_STYLE, LOADERDIR_RECT, LOADERDIR_CAPTION,
    LOADERDIR_FONT_POINTS, LOADERDIR_FONT_NAME, kLoaderDirControlsEn,
    static_cast<int>(sizeof kLoaderDirControlsEn / sizeof kLoaderDirControlsEn[0]),
    LOADERDIR_LANGUAGE_EN,
};

}  // namespace

extern "C" const platform::DialogTemplate* const kProgramDialogs[] = {&kLoaderDirTemplateDe, &kLoaderDirTemplateEn,
                                                                       nullptr};
