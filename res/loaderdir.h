/* The directory prompt LOADERDIR: the one source of its texts, positions
 * and styles (its name and the edit field's identifier, which the prompt's
 * code uses as well, stand in workdir/loaderdir_ids.h). loader.rc builds
 * the Windows resource from it, dialogs.cpp the template the POSIX back
 * end realises in the terminal.
 *
 * The template comes in German and in English; the user's language
 * chooses, English where it is neither.
 *
 * Texts are Windows-1252 bytes, as the resource stores them ("\xE4" is the
 * a-umlaut). Positions and sizes are dialog units. Each control macro is
 * the argument list of a resource CONTROL statement:
 *     text, identifier, class, style, x, y, width, height
 * This file must stay readable by the resource compiler: preprocessor
 * lines and macros only. dialogs.cpp builds the POSIX program's table of
 * templates from the same macros. */
#ifndef LOADER_RES_LOADERDIR_H
#define LOADER_RES_LOADERDIR_H

/* The dialog's name and the edit field's identifier. */
#include "workdir/loaderdir_ids.h"

/* WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT */
#define LOADERDIR_STYLE 0x90C800C0L
#define LOADERDIR_RECT 0, 0, 187, 104
#define LOADERDIR_CAPTION "Vantrel Installation Loader"
#define LOADERDIR_FONT_POINTS 8
#define LOADERDIR_FONT_NAME "MS Sans Serif"

/* In template order, which is also the tab order. */
/* WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_LEFT | ES_UPPERCASE | ES_AUTOHSCROLL */
#define LOADERDIR_EDIT "", IDC_WORKDIR, "EDIT", 0x50810088L, 20, 56, 145, 13
/* WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON; identifier IDOK */
#define LOADERDIR_OK "OK", 1, "BUTTON", 0x50010001L, 45, 79, 39, 14
/* WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON; identifier IDCANCEL */
#define LOADERDIR_CANCEL "Abbrechen", 2, "BUTTON", 0x50010000L, 100, 79, 40, 14
/* WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT */
/* (one literal: the resource compiler does not join adjacent strings) */
#define LOADERDIR_STATIC "Geben Sie ein Verzeichnis an, in dem Loader ein tempor\xE4res Unterverzeichnis erstellen kann:", -1, "STATIC", 0x50020000L, 21, 11, 144, 40

/* The same prompt in English, for users of any other language: the same
 * controls, places and styles, only the texts differ. */
#define LOADERDIR_CANCEL_EN "Cancel", 2, "BUTTON", 0x50010000L, 100, 79, 40, 14
#define LOADERDIR_STATIC_EN "Enter a directory in which Loader can create a temporary subdirectory:", -1, "STATIC", 0x50020000L, 21, 11, 144, 40

/* The languages of the two templates (language identifiers: German as
 * spoken in Germany, English as in the United States), which choose one as
 * Windows chooses among a resource's languages. */
#define LOADERDIR_LANGUAGE_DE 0x0407
#define LOADERDIR_LANGUAGE_EN 0x0409

#endif /* LOADER_RES_LOADERDIR_H */
