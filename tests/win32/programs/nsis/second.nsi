; An installer that starts a second program from beside itself without
; waiting for it, and exits: SECOND.EXE goes on with the files.
!include "${SRCDIR}\demo_common.nsh"
RequestExecutionLevel user

Section
  !insertmacro CopyProduct
  Exec '"$EXEDIR\SECOND.EXE"'
  !insertmacro NoteEnd
SectionEnd
