; What every demo installer of the scenarios shares: a product of two files
; copied from beside the installer into Program Files, silently, as the
; installers that producers ship are built. Each one notes its own end in
; C:\loader-test\installer-ended.txt, its last act.
Unicode true
Target amd64-unicode
SilentInstall silent
Name "DemoProduct"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\DemoProduct"

!macro CopyProduct
  SetOutPath "$INSTDIR"
  CopyFiles /SILENT "$EXEDIR\README.TXT" "$INSTDIR"
  CopyFiles /SILENT "$EXEDIR\DATA.BIN" "$INSTDIR"
!macroend

!macro NoteEnd
  FileOpen $0 "C:\loader-test\installer-ended.txt" w
  FileWrite $0 "ended"
  FileClose $0
!macroend
