; A silent installer: copies the product, waits 3 s and exits.
!include "${SRCDIR}\demo_common.nsh"
RequestExecutionLevel user

Section
  !insertmacro CopyProduct
  Sleep 3000
  !insertmacro NoteEnd
SectionEnd
