; An installer with pages, as producers ship them: its window is shown
; unless it is started with /S; /D=DIR (last on the command line, not
; quoted) chooses its folder; /RESTART ends it with 3010, "restart needed",
; as an installer of a driver does. It notes how it ran in
; C:\loader-test\installer-ended.txt, its last act: "silent" or "shown",
; and the folder it installed into.
!include "FileFunc.nsh"
!include "LogicLib.nsh"
Unicode true
Target amd64-unicode
Name "DemoSwitches"
Caption "DemoSwitches Setup"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\DemoProduct"
RequestExecutionLevel user

Page directory
Page instfiles

Section
  SetOutPath "$INSTDIR"
  CopyFiles /SILENT "$EXEDIR\README.TXT" "$INSTDIR"
  CopyFiles /SILENT "$EXEDIR\DATA.BIN" "$INSTDIR"
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/RESTART" $1
  ${IfNot} ${Errors}
    SetErrorLevel 3010
  ${EndIf}
  FileOpen $2 "C:\loader-test\installer-ended.txt" w
  ${If} ${Silent}
    FileWrite $2 "silent$\r$\n"
  ${Else}
    FileWrite $2 "shown$\r$\n"
  ${EndIf}
  FileWrite $2 "dir $INSTDIR$\r$\n"
  FileClose $2
SectionEnd
