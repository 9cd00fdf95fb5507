; The Quorix installer for 64-bit Windows, made on Linux by scripts/package-windows.sh with
; makensis: -DVERSION=1.0.0 -DFULL_VERSION=1.0.0.355 -DFILES=<folder of install-files.nsh and
; uninstall-files.nsh> -DSIZE_KB=<installed size> -DOUTFILE=<the setup program>.
; Installs into Program Files\Velmara\Quorix for every user, with Start menu shortcuts and an
; uninstaller listed in Apps & features. Uninstalling removes the installed files only: the
; user's settings (HKEY_CURRENT_USER\Software\Velmara\Quorix) and files stay.

; A 64-bit setup program, like the programs it installs (and as Wine without its 32-bit part runs).
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "LogicLib.nsh"
!include "x64.nsh"

!define APP "Quorix"
!define PUBLISHER "Velmara"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmara Quorix"
; The window program's one-copy mutex, held while it runs (per user session).
!define ONE_COPY_MUTEX "OneCopyMutex"

Name "Velmara ${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Velmara\Quorix"
BrandingText "Velmara ${APP} ${FULL_VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${FULL_VERSION}"
VIAddVersionKey "ProductName" "Velmara ${APP}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "Velmara ${APP} setup"
VIAddVersionKey "FileVersion" "${FULL_VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Stops (with the reason, also in a silent run, whose exit status is then 2) while a copy of
; quorix.exe runs: its files could not be replaced or removed.
!macro RefuseWhileRunning WHAT
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${ONE_COPY_MUTEX}") p .r0'
  ${If} $0 <> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OK|MB_ICONSTOP "Quorix is running. Close it (File, Exit), then run the ${WHAT} again." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "Quorix needs a 64-bit Windows." /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  SetRegView 64
  SetShellVarContext all
  !insertmacro RefuseWhileRunning "setup"
FunctionEnd

Section "Quorix"
  !include "${FILES}/install-files.nsh"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Velmara Quorix"
  CreateShortcut "$SMPROGRAMS\Velmara Quorix\Quorix.lnk" "$INSTDIR\quorix.exe" "" "$INSTDIR\quorix.exe" 0
  CreateShortcut "$SMPROGRAMS\Velmara Quorix\Uninstall Quorix.lnk" "$INSTDIR\Uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Velmara ${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quorix.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  !insertmacro RefuseWhileRunning "uninstaller"
FunctionEnd

Section "Uninstall"
  ; What the setup put there, nothing else: folders the program made beside itself (its BIN,
  ; 555, E2P and KTR files) stay, and so does the folder holding them.
  !include "${FILES}/uninstall-files.nsh"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  RMDir "$PROGRAMFILES64\Velmara"

  Delete "$SMPROGRAMS\Velmara Quorix\Quorix.lnk"
  Delete "$SMPROGRAMS\Velmara Quorix\Uninstall Quorix.lnk"
  RMDir "$SMPROGRAMS\Velmara Quorix"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
