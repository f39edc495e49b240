; The Windows installer: the window, the command-line driver, the README and the licence,
; into Program Files (per-machine) or the user's own programs folder (per-user), with a
; Start-menu shortcut and an uninstaller that Apps & Features lists.
;
; Built by scripts/package-windows.sh, which defines:
;   VERSION   the project's version (CMake's project(VERSION))
;   VERSION4  the same with four parts, for the version resource
;   STAGE     the folder holding HVSaveGameOpt.exe, hvsave.exe, README.txt, LICENSE.txt
;   OUTFILE   the installer to write
; and, when the build made it, ICON: the program's icon, for the installer and uninstaller.
;
; Silent use: setup.exe /S [/AllUsers | /CurrentUser] [/D=FOLDER]. Without a choice an
; administrator installs for all users and anyone else for themselves; a later install
; keeps the mode and folder of an earlier one. The uninstaller takes the same switches
; and is registered with the mode it was installed in.

Unicode true
; The default stub is 32-bit; this one makes a 64-bit installer and uninstaller.
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!ifndef VERSION | VERSION4 | STAGE | OUTFILE
  !error "VERSION, VERSION4, STAGE and OUTFILE must be defined (scripts/package-windows.sh does it)"
!endif

!define PRODUCT "HV Save Game Space Optimization"
!define PUBLISHER "HV Save Game Space Optimization developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\HVSaveGameOpt"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "LegalCopyright" "MIT License"

; Per-user or per-machine, chosen on a page, by /AllUsers or /CurrentUser, or by the rights
; the installer has. The earlier install's key (same name in HKLM or HKCU) gives the
; default mode and folder.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
; Called each time a mode is set, which also sets the mode's folder.
!define MULTIUSER_INSTALLMODE_FUNCTION KeepCommandLineFolder
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include WinVer.nsh

!define MUI_ABORTWARNING
!ifdef ICON
  !define MUI_ICON "${ICON}"
  !define MUI_UNICON "${ICON}"
!endif
; "Run" starts the program through Explorer, so that it runs as the user who ran the
; installer and not with the installer's elevation.
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION RunAsUser
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The folder of /D=, which NSIS puts in $INSTDIR before .onInit (empty without it).
Var CommandLineFolder

; A folder given with /D= wins over the default folder of whichever mode is set.
Function KeepCommandLineFolder
  ${If} $CommandLineFolder != ""
    StrCpy $INSTDIR $CommandLineFolder
  ${EndIf}
FunctionEnd

; Explorer already runs unelevated in the user's session; the program it starts gets
; Explorer's rights.
Function RunAsUser
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\HVSaveGameOpt.exe"'
FunctionEnd

Function .onInit
  ; The programs need Windows 10 or later.
  ${IfNot} ${AtLeastWin10}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs Windows 10 or later." /SD IDOK
    Abort
  ${EndIf}
  StrCpy $CommandLineFolder $INSTDIR
  !insertmacro MULTIUSER_INIT
FunctionEnd

; Sets $2 to FILE when the program FILE of the folder runs: a running program's file
; cannot be opened for writing (nor removed).
!macro CheckRunning FILE
  ${If} ${FileExists} "$INSTDIR\${FILE}"
    ClearErrors
    FileOpen $4 "$INSTDIR\${FILE}" a
    ${If} ${Errors}
      StrCpy $2 "${FILE}"
    ${Else}
      FileClose $4
    ${EndIf}
  ${EndIf}
!macroend

; Quits with a message (and exit status 2) while one of the programs still runs from the
; folder, instead of leaving it half removed. Retry checks again once the user has closed
; it; a silent uninstall stops at once.
Function un.StopWhileRunning
  retry:
  StrCpy $2 ""
  !insertmacro CheckRunning HVSaveGameOpt.exe
  !insertmacro CheckRunning hvsave.exe
  ${If} $2 == ""
    Return
  ${EndIf}
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is still running ($2). Close it, then choose Retry to uninstall it." /SD IDCANCEL IDRETRY retry
  SetErrorLevel 2
  Quit
FunctionEnd

Function un.onInit
  !insertmacro MULTIUSER_UNINIT
  ; The key that names this uninstaller's own folder tells the mode it was installed in,
  ; whatever the command line said: an uninstaller started from its folder without a
  ; switch then removes its own shortcut and key, not those of another install.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $1 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 == $INSTDIR
  ${AndIf} $0 != $INSTDIR
    Call un.MultiUser.InstallMode.CurrentUser
  ${ElseIf} $0 == $INSTDIR
  ${AndIf} $1 != $INSTDIR
    Call un.MultiUser.InstallMode.AllUsers
  ${EndIf}
  Call un.StopWhileRunning
FunctionEnd

Section "${PRODUCT}" SecMain
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${STAGE}/HVSaveGameOpt.exe"
  File "${STAGE}/hvsave.exe"
  File "${STAGE}/README.txt"
  File "${STAGE}/LICENSE.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\HVSaveGameOpt.exe" "" "$INSTDIR\HVSaveGameOpt.exe" 0

  ; SHCTX is HKLM for a per-machine install and HKCU for a per-user one.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\HVSaveGameOpt.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S /$MultiUser.InstallMode'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; Removes exactly what the installer put there: the folder goes only when nothing else is
; left in it, since a user may have chosen a folder that holds other files.
Section "Uninstall"
  Delete "${SHORTCUT}"
  Delete "$INSTDIR\HVSaveGameOpt.exe"
  Delete "$INSTDIR\hvsave.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
