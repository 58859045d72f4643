; The silent installer whose manifest asks for administrator rights.
!include "${SRCDIR}\demo_common.nsh"
RequestExecutionLevel admin

Section
  !insertmacro CopyProduct
  Sleep 3000
  !insertmacro NoteEnd
SectionEnd
