// What the desktop dialogs hand to zenity and kdialog, argument by
// argument, and which of them a run takes: a text must reach the window
// as it is, never as markup or as an option, and only a dialog program in
// an absolute directory of PATH is ever started.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/user_interface/desktop_dialog.h"
#include "platform/posix/user_interface/user_interface.h"
#include "tests/support/test_support.h"

using namespace platform;
using platform::posix::DialogProgram;
using Argv = std::vector<std::string>;

namespace {

const char kZenity[] = "/usr/bin/zenity";
const char kKDialog[] = "/usr/bin/kdialog";
using testing_support::kLoaderCaption;
const UINT kIconHand = 0x0010;  // MB_ICONHAND

TEST(DesktopDialogArguments, MessageBoxTextReachesTheWindowAsItIs) {
    struct Case {
        const char* what;
        std::string text;
        std::string kdialogText;  // kdialog's rich text for it
    } cases[] = {
        {"plain", "While reading C:\\PKG\\PLAIN.EXE...", "<qt>While reading C:\\PKG\\PLAIN.EXE...</qt>"},
        {"markup characters", "<b>bold</b> & \"more\" > less",
         "<qt>&lt;b&gt;bold&lt;/b&gt; &amp; &quot;more&quot; &gt; less</qt>"},
        {"a leading dash", "--help -x", "<qt>--help -x</qt>"},
        {"line breaks", "While reading X...\nNo error\n", "<qt>While reading X...<br>No error<br></qt>"},
        {"empty", "", "<qt></qt>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // zenity: option and value in one argument, markup off.
        EXPECT_EQ(posix::MessageBoxArguments(DialogProgram::Zenity, kZenity, c.text, kLoaderCaption,
                                             MB_OK | MB_ICONEXCLAMATION),
                  (Argv{kZenity, "--warning", std::string("--title=") + kLoaderCaption, "--text=" + c.text, "--no-markup"}));
        // kdialog: always rich text, escaped; the text starts with <qt>, no option.
        EXPECT_EQ(posix::MessageBoxArguments(DialogProgram::KDialog, kKDialog, c.text, kLoaderCaption,
                                             MB_OK | MB_ICONEXCLAMATION),
                  (Argv{kKDialog, std::string("--title=") + kLoaderCaption, "--sorry", c.kdialogText}));
    }
}

TEST(DesktopDialogArguments, IconChoosesTheKindOfBoxAndCaptionStaysOneArgument) {
    struct Case {
        UINT style;
        const char* zenityKind;
        const char* kdialogKind;
    } cases[] = {
        {MB_OK | MB_ICONEXCLAMATION, "--warning", "--sorry"},
        {MB_OK | kIconHand, "--error", "--error"},
        {MB_OK, "--info", "--msgbox"},
    };
    const std::string caption = "-<i>odd</i> & caption";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zenityKind);
        EXPECT_EQ(posix::MessageBoxArguments(DialogProgram::Zenity, kZenity, "t", caption, c.style),
                  (Argv{kZenity, c.zenityKind, "--title=" + caption, "--text=t", "--no-markup"}));
        EXPECT_EQ(posix::MessageBoxArguments(DialogProgram::KDialog, kKDialog, "t", caption, c.style),
                  (Argv{kKDialog, "--title=" + caption, c.kdialogKind, "<qt>t</qt>"}));
    }
}

TEST(DesktopDialogArguments, DirectoryChooserOpensInTheStartDirectory) {
    struct Case {
        const char* what;
        std::string start;
        Argv zenityTail;   // after --file-selection --directory --title=...
        Argv kdialogTail;  // after --title=... --getexistingdirectory
    } cases[] = {
        {"a host directory", "/tmp/x", {"--filename=/tmp/x/"}, {"/tmp/x"}},
        {"one with its slash", "/tmp/x/", {"--filename=/tmp/x/"}, {"/tmp/x/"}},
        {"the root", "/", {"--filename=/"}, {"/"}},
        {"markup and blanks in the name", "/tmp/<a> & b", {"--filename=/tmp/<a> & b/"}, {"/tmp/<a> & b"}},
        // A start that is no host path (a DOS path that names none) is
        // never passed: it could be taken for an option.
        {"a DOS path", "C:\\NOWHERE", {}, {}},
        {"a leading dash", "-x", {}, {}},
        {"nothing", "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Argv zenity = {kZenity, "--file-selection", "--directory", std::string("--title=") + kLoaderCaption};
        zenity.insert(zenity.end(), c.zenityTail.begin(), c.zenityTail.end());
        EXPECT_EQ(posix::DirectoryChooserArguments(DialogProgram::Zenity, kZenity, kLoaderCaption, c.start), zenity);
        Argv kdialog = {kKDialog, std::string("--title=") + kLoaderCaption, "--getexistingdirectory"};
        kdialog.insert(kdialog.end(), c.kdialogTail.begin(), c.kdialogTail.end());
        EXPECT_EQ(posix::DirectoryChooserArguments(DialogProgram::KDialog, kKDialog, kLoaderCaption, c.start), kdialog);
    }
}

// The decision where the user interface goes, against real files on PATH.
TEST(UserInterfaceDecision, TerminalThenDisplayWithADialogProgramThenNobody) {
    testing_support::TempDir root;
    for (const char* d : {"both", "kde", "none", "plain"}) ASSERT_EQ(mkdir((root / d).c_str(), 0700), 0);
    for (const char* f : {"both/zenity", "both/kdialog", "kde/kdialog"}) {
        testing_support::WriteFile(root / f, "#!/bin/sh\n");
        ASSERT_EQ(chmod((root / f).c_str(), 0700), 0);
    }
    testing_support::WriteFile(root / "plain/zenity", "not executable");
    ASSERT_EQ(chmod((root / "plain/zenity").c_str(), 0600), 0);
    ASSERT_EQ(mkdir((root / "none/zenity").c_str(), 0700), 0);  // a directory of that name

    using posix::UserInterface;
    struct Case {
        const char* what;
        bool terminal;
        const char* wayland;
        const char* display;
        std::string path;
        UserInterface expected;
        DialogProgram program;
        std::string programPath;
    } cases[] = {
        {"a terminal wins", true, nullptr, ":0", root / "both", UserInterface::Terminal, DialogProgram::None, ""},
        {"zenity before kdialog", false, nullptr, ":0", root / "kde:" + root / "both", UserInterface::Desktop,
         DialogProgram::Zenity, root / "both/zenity"},
        {"kdialog alone", false, "wayland-0", nullptr, root / "kde", UserInterface::Desktop, DialogProgram::KDialog,
         root / "kde/kdialog"},
        {"no display", false, nullptr, nullptr, root / "both", UserInterface::Nobody, DialogProgram::None, ""},
        {"empty display variables", false, "", "", root / "both", UserInterface::Nobody, DialogProgram::None, ""},
        {"no dialog program", false, nullptr, ":0", root / "none:" + root / "plain", UserInterface::Nobody,
         DialogProgram::None, ""},
        {"relative and empty entries passed over", false, nullptr, ":0", "::both:./kde:" + root / "kde",
         UserInterface::Desktop, DialogProgram::KDialog, root / "kde/kdialog"},
        {"no PATH", false, nullptr, ":0", "", UserInterface::Nobody, DialogProgram::None, ""},
    };
    ASSERT_EQ(chdir(root.path().c_str()), 0);  // so that the relative entries would find both/zenity
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogProgram program = DialogProgram::KDialog;
        std::string programPath = "left over";
        EXPECT_EQ(posix::DecideUserInterface(c.terminal, c.wayland, c.display,
                                             c.path.empty() ? nullptr : c.path.c_str(), &program, &programPath),
                  c.expected);
        EXPECT_EQ(program, c.program);
        EXPECT_EQ(programPath, c.programPath);
    }
    ASSERT_EQ(chdir("/"), 0);
}

}  // namespace
