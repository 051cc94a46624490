; The Windows setup program: a per-user install (no administrator rights) into
; %LOCALAPPDATA%\Programs\Ordvale, a Start-menu entry, an optional desktop shortcut and an entry
; under "Apps & features". Built by scripts/package-windows.sh, which defines VERSION, STAGE (the
; packaged program's folder), FILES and FOLDERS (include files naming what it installs, so that
; the uninstaller removes exactly that) and OUTFILE.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"

!define NAME "电脑Ordvale"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Ordvale"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The event every running copy of the program waits on (SingleInstance::quit_event_name).
!define QUIT_EVENT "Local\Ordvale-quit"

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Ordvale"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${NAME} ${VERSION}"

!define MUI_ICON "${STAGE}\icon.ico"
!define MUI_UNICON "${STAGE}\icon.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\ordvale.exe"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${NAME}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${NAME} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "© 2026 Brackwen"

; Asks every running copy of the program to quit and waits until its programs can be written
; (a running one cannot), up to 30 seconds, before any file is touched; then asks the user to
; quit it, and where the answer is no (silently: at once) ends with error level 2, touching
; nothing, rather than keep the old program or stop half-way.
!macro QUIT_RUNNING PREFIX
Function ${PREFIX}QuitRunning
    System::Call 'kernel32::CreateEventW(p 0, i 1, i 0, w "${QUIT_EVENT}") p .r8'
    System::Call 'kernel32::SetEvent(p r8)'
    StrCpy $9 0
    wait:
        ClearErrors
        IfFileExists "$INSTDIR\ordvale.exe" 0 +3
        FileOpen $0 "$INSTDIR\ordvale.exe" a
        FileClose $0
        IfErrors busy
        IfFileExists "$INSTDIR\ordvale-cli.exe" 0 +3
        FileOpen $0 "$INSTDIR\ordvale-cli.exe" a
        FileClose $0
        IfErrors busy free
    busy:
        IntOp $9 $9 + 1
        IntCmp $9 150 ask
        Sleep 200
        Goto wait
    ask:
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${NAME} 仍在运行，无法替换或删除它的文件。请先退出它，然后点击“重试”。" /SD IDCANCEL IDRETRY again
        System::Call 'kernel32::ResetEvent(p r8)'
        System::Call 'kernel32::CloseHandle(p r8)'
        SetErrorLevel 2
        Quit
    again:
        StrCpy $9 0
        Goto wait
    free:
        System::Call 'kernel32::ResetEvent(p r8)'
        System::Call 'kernel32::CloseHandle(p r8)'
FunctionEnd
!macroend
!insertmacro QUIT_RUNNING ""
!insertmacro QUIT_RUNNING "un."

Section "${NAME}（必需）" SecProgram
    SectionIn RO
    Call QuitRunning
    SetOutPath "$INSTDIR"
    File /r "${STAGE}\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\ordvale.exe" "" "$INSTDIR\icon.ico"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\icon.ico"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Brackwen"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "桌面快捷方式" SecDesktop
    CreateShortcut "$DESKTOP\${NAME}.lnk" "$INSTDIR\ordvale.exe" "" "$INSTDIR\icon.ico"
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} "程序本身、命令行程序 ordvale-cli.exe 和开始菜单中的快捷方式。"
    !insertmacro MUI_DESCRIPTION_TEXT ${SecDesktop} "在桌面上创建快捷方式。"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

; Removes what the setup installed and nothing else: the user's rules, history and watch list
; (in the user's application data) stay, as does anything else in the chosen folder.
Section "Uninstall"
    Call un.QuitRunning
    !include "${FILES}"
    !include "${FOLDERS}"
    ; The entry goes only with the program: a file that could not be removed keeps it.
    IfFileExists "$INSTDIR\ordvale.exe" kept
    IfFileExists "$INSTDIR\ordvale-cli.exe" kept removed
    kept:
        MessageBox MB_ICONSTOP "无法删除 $INSTDIR 中的程序文件。" /SD IDOK
        SetErrorLevel 2
        Quit
    removed:
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${NAME}.lnk"
    Delete "$DESKTOP\${NAME}.lnk"
    DeleteRegValue HKCU "${RUN_KEY}" "Ordvale"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
