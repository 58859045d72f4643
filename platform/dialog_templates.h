// Dialog templates in memory, for a back end without a resource section.
//
// A Windows program carries its dialogs in its resources, where the Win32
// back end's DialogBoxParam finds them by name. The POSIX back end has no
// such section: the program links its templates in as the table below
// (res/ defines it), and DialogBoxParam looks the name up there. The back
// end knows this header and the boundary, never the program's dialogs.
#pragma once

namespace platform {

// Style bits the POSIX back end acts on.
const unsigned long kStyleTabStop = 0x00010000L;   // WS_TABSTOP
const unsigned long kStyleUpperCase = 0x0008L;     // ES_UPPERCASE, on an EDIT control

// One control of a dialog template. Positions and sizes are dialog units;
// texts are Windows-1252 bytes, as a resource stores them.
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
    const DialogControlTemplate* controls;  // in template order, which is also the tab order
    int controlCount;
    // The language identifier of its texts (0x0407 German, 0x0409 English
    // in the United States), as a resource has it. A name may come in
    // several languages: the user's language chooses among them, then
    // English, then the first.
    unsigned language;
};

}  // namespace platform

// The program's dialog templates, ended by a null: defined by the program
// (weak here, so that a program without dialogs links without a table).
extern "C" const platform::DialogTemplate* const kProgramDialogs[] __attribute__((weak));
