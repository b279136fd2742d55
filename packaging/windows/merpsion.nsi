; SPDX-License-Identifier: GPL-3.0-or-later
; The Windows installer of MerPsion, made by scripts/package-windows with
; makensis: the programs, the Start-menu entry with the program's icon, the
; README and the licence, and an uninstaller. Defines given by the script:
;   VERSION  the project's version (CMakeLists.txt)
;   STAGE    the directory holding the files to install
;   OUTFILE  the installer to write
;   GUI      defined when the window program merpsion.exe is in STAGE, with
;            the Qt DLLs (Qt6*.dll) and platforms\qwindows.dll and
;            styles\qwindowsvistastyle.dll beside it

Unicode true
; 64-bit like the programs (and so that a 64-bit-only wine runs it).
Target amd64-unicode
SetCompressor /SOLID lzma
!include "MUI2.nsh"
!include "x64.nsh"

Name "MerPsion ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\MerPsion"
InstallDirRegKey HKLM "Software\MerPsion" "InstallDir"
RequestExecutionLevel admin
BrandingText "MerPsion ${VERSION}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\MerPsion"
!define MUI_ICON "${STAGE}\merpsion.ico"
!define MUI_UNICON "${STAGE}\merpsion.ico"

!insertmacro MUI_PAGE_LICENSE "${STAGE}\COPYING.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "MerPsion"
VIAddVersionKey "FileDescription" "MerPsion installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GNU GPL, version 3 or later"

Section "MerPsion" main
  SectionIn RO
  SetOutPath "$INSTDIR"
!ifdef GUI
  ; The window program, the Qt DLLs it loads and Qt's plugins in the folders
  ; Qt looks for beside the program.
  File "${STAGE}\merpsion.exe"
  File "${STAGE}\Qt6*.dll"
  SetOutPath "$INSTDIR\platforms"
  File "${STAGE}\platforms\qwindows.dll"
  SetOutPath "$INSTDIR\styles"
  File "${STAGE}\styles\qwindowsvistastyle.dll"
  SetOutPath "$INSTDIR"
!endif
  File "${STAGE}\merpsion-cli.exe"
  File "${STAGE}\rcom.exe"
  File "${STAGE}\merpsion-palmsim.exe"
  File "${STAGE}\merpsion-storemaker.exe"
  File "${STAGE}\merpsion.ico"
  File "${STAGE}\README.txt"
  File "${STAGE}\COPYING.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The program directory (where merpsion.ini lives) of the Start-menu entry.
  CreateDirectory "$PROFILE\MerPsion"
  CreateDirectory "$SMPROGRAMS\MerPsion"
  SetOutPath "$PROFILE\MerPsion"  ; a shortcut starts in the output directory
!ifdef GUI
  CreateShortcut "$SMPROGRAMS\MerPsion\MerPsion.lnk" "$INSTDIR\merpsion.exe" "" \
    "$INSTDIR\merpsion.ico" 0 SW_SHOWNORMAL "" "Read Merrow mail and news on a Psion palmtop"
!else
  ; Without the window: a console in the program directory with merpsion-cli.
  CreateShortcut "$SMPROGRAMS\MerPsion\MerPsion.lnk" "$SYSDIR\cmd.exe" \
    '/k "$INSTDIR\merpsion-cli.exe" --help' "$INSTDIR\merpsion.ico" 0 SW_SHOWNORMAL "" \
    "Read Merrow mail and news on a Psion palmtop"
!endif
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\MerPsion\README.lnk" "$INSTDIR\README.txt"
  CreateShortcut "$SMPROGRAMS\MerPsion\Uninstall MerPsion.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "Software\MerPsion" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "MerPsion"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\merpsion.ico"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "MerPsion"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  ; Only what the installer put there: the user's program directory, with its
  ; settings, log and messages, stays.
  Delete "$INSTDIR\merpsion.exe"
  Delete "$INSTDIR\Qt6*.dll"
  Delete "$INSTDIR\platforms\qwindows.dll"
  RMDir "$INSTDIR\platforms"
  Delete "$INSTDIR\styles\qwindowsvistastyle.dll"
  RMDir "$INSTDIR\styles"
  Delete "$INSTDIR\merpsion-cli.exe"
  Delete "$INSTDIR\rcom.exe"
  Delete "$INSTDIR\merpsion-palmsim.exe"
  Delete "$INSTDIR\merpsion-storemaker.exe"
  Delete "$INSTDIR\merpsion.ico"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\COPYING.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\MerPsion\MerPsion.lnk"
  Delete "$SMPROGRAMS\MerPsion\README.lnk"
  Delete "$SMPROGRAMS\MerPsion\Uninstall MerPsion.lnk"
  RMDir "$SMPROGRAMS\MerPsion"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\MerPsion"
SectionEnd
