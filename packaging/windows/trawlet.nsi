; Per-user installer of the Windows program, made by cmake/windows_installer.sh
; from the portable folder. Defines given by the script:
;   VERSION, SOURCE (the portable folder), OUTFILE, FILES and UNFILES (generated
;   lists of the folder's files, so that the uninstaller removes exactly what was
;   installed), WINDOW (set when the folder holds trawlet.exe).
; The programs are 64-bit; so is the installer (Wine without its 32-bit half runs it too).
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!define APP_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Trawlet"
!define APP_NAME "Trawlet 文档搜索"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
; Under the user's own programs folder: no administrator rights needed.
InstallDir "$LOCALAPPDATA\Programs\Trawlet"
InstallDirRegKey HKCU "${APP_KEY}" "InstallLocation"
BrandingText "Trawlet ${VERSION}"

!include "MUI2.nsh"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!ifdef WINDOW
  !define MUI_FINISHPAGE_RUN "$INSTDIR\trawlet.exe"
  !define MUI_FINISHPAGE_RUN_TEXT "启动 Trawlet"
!endif
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${APP_NAME}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${APP_NAME} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "Trawlet"

Section "Trawlet"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  !include "${FILES}"
  ; The program keeps trawlet.ini and CacheFiles.lst in %APPDATA%\Trawlet when
  ; this marker is beside it (a portable copy keeps them beside itself).
  FileOpen $0 "$INSTDIR\trawlet-installed.txt" w
  FileWrite $0 "Trawlet ${VERSION}: settings and caches are in %APPDATA%\Trawlet$\r$\n"
  FileClose $0
  WriteUninstaller "$INSTDIR\uninstall.exe"
!ifdef WINDOW
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\trawlet.exe" "" "$INSTDIR\trawlet.exe" 0
!endif
  WriteRegStr HKCU "${APP_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${APP_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${APP_KEY}" "Publisher" "Trawlet"
  WriteRegStr HKCU "${APP_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${APP_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${APP_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
!ifdef WINDOW
  WriteRegStr HKCU "${APP_KEY}" "DisplayIcon" "$INSTDIR\trawlet.exe"
!endif
  WriteRegDWORD HKCU "${APP_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${APP_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  !include "${UNFILES}"
  Delete "$INSTDIR\trawlet-installed.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only folders left empty go; anything the user put there stays.
  RMDir "$INSTDIR"
!ifdef WINDOW
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
!endif
  ; The folder menu entries the options dialog adds, when they start this copy.
  ReadRegStr $0 HKCU "Software\Classes\Directory\shell\Trawlet" "icon"
  StrCmp $0 "$INSTDIR\trawlet.exe" 0 +3
    DeleteRegKey HKCU "Software\Classes\Directory\shell\Trawlet"
    DeleteRegKey HKCU "Software\Classes\Directory\Background\shell\Trawlet"
  DeleteRegKey HKCU "${APP_KEY}"
  ; The user's settings and caches stay unless asked (never in silent mode).
  IfFileExists "$APPDATA\Trawlet\*.*" 0 done
    MessageBox MB_YESNO|MB_ICONQUESTION "是否同时删除 Trawlet 的设置和文件缓存？$\r$\n（$APPDATA\Trawlet）" /SD IDNO IDNO done
    RMDir /r "$APPDATA\Trawlet"
  done:
SectionEnd
