/* The directory prompt LOADERDIR: the one source of its identifiers,
 * texts, positions and styles. loader.rc builds the Windows resource from
 * it; the POSIX back end reads the same macros and realises the dialog in
 * the terminal.
 *
 * Texts are Windows-1252 bytes, as the resource stores them ("\xE4" is the
 * a-umlaut). Positions and sizes are dialog units. Each control macro is
 * the argument list of a resource CONTROL statement:
 *     text, identifier, class, style, x, y, width, height
 * This file must stay readable by the resource compiler: preprocessor
 * lines and macros only, C++ below the RC_INVOKED guard. */
#ifndef LOADER_RES_LOADERDIR_H
#define LOADER_RES_LOADERDIR_H

#define IDC_WORKDIR 10000

#define LOADERDIR_NAME "LOADERDIR"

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

/* Style bits the POSIX back end acts on. */
#define LOADERDIR_WS_TABSTOP 0x00010000L
#define LOADERDIR_ES_UPPERCASE 0x0008L

#ifndef RC_INVOKED

/* One control of a dialog template. */
struct DialogControlTemplate {
    const char* text;
    int id;
    const char* className;
    unsigned long style;
    int x, y, width, height;
};

struct DialogTemplate {
    const char* name;
    unsigned long style;
    int x, y, width, height;
    const char* caption;
    int fontPoints;
    const char* fontName;
    const DialogControlTemplate* controls;
    int controlCount;
};

static const DialogControlTemplate kLoaderDirControls[] = {
    {LOADERDIR_EDIT},
    {LOADERDIR_OK},
    {LOADERDIR_CANCEL},
    {LOADERDIR_STATIC},
};

static const DialogTemplate kLoaderDirTemplate = {
    LOADERDIR_NAME, LOADERDIR_STYLE, LOADERDIR_RECT, LOADERDIR_CAPTION,
    LOADERDIR_FONT_POINTS, LOADERDIR_FONT_NAME, kLoaderDirControls,
    static_cast<int>(sizeof kLoaderDirControls / sizeof kLoaderDirControls[0]),
};

#endif /* RC_INVOKED */
#endif /* LOADER_RES_LOADERDIR_H */
