; Installer of the Windows program: the staged tree (ZAD/BIN, ZAD/LIB, ...) into a folder the user can write,
; because the program writes into its own tree. Built by packaging/windows/make-installer, which passes
; STAGE (the staged product root), VERSION, OUTFILE, FILES (the generated file lists) and NOTICES.
Unicode true
Target amd64-unicode          ; the 64-bit program; also what a 64-bit-only Wine runs
!ifdef FAST
SetCompressor zlib
!else
SetCompressor /SOLID lzma
!endif
RequestExecutionLevel user

!include "MUI2.nsh"
!include "x64.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"

!define PRODUCT "X01 Verifier"
!define PRODUCT_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\X01Verifier"
; The per-user keys the desktop program writes for itself.
!define PROGRAM_KEY "Software\Zelmar\Zad\Quarnel"
; Filing files (.X01) open in the desktop program: the current user's classes, no administrator rights.
!define CLASSES "Software\Classes"
!define PROGID "Zelmar.X01Verifier.X01"
; The version an installation came from, beside its uninstaller.
!define VERSION_FILE "X01Verifier.ini"
; Exit codes of a silent run that changed nothing.
!define EXIT_RUNNING 3
!define EXIT_DOWNGRADE 4

Name "${PRODUCT} ${VERSION}"
Caption "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
; The user's own programs folder by default (no administrator rights needed); any writable folder will do.
InstallDir "$LOCALAPPDATA\Programs\Zelmar"
InstallDirRegKey HKCU "${PRODUCT_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1028 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1028 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1028 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1028 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1028 "CompanyName" "Zelmar"
VIAddVersionKey /LANG=1028 "LegalCopyright" "Apache License 2.0"

; The uninstaller is written while the installer is made: signed then, when a certificate is configured.
!ifdef SIGN
!uninstfinalize '"${SIGN}" "%1"' = 0
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${NOTICES}"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckFolder
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\ZAD\BIN\Quarnel.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "TradChinese"
!insertmacro MUI_LANGUAGE "English"

Var OlderVersion ; the version installed in $INSTDIR, empty when none

LangString RunningText ${LANG_TRADCHINESE} "營所稅申報系統（Quarnel 或 x01check）正在這個資料夾執行：$\r$\n$INSTDIR$\r$\n$\r$\n請先關閉它，再按「重試」。"
LangString RunningText ${LANG_ENGLISH} "Quarnel or x01check is running from this folder:$\r$\n$INSTDIR$\r$\n$\r$\nClose it, then choose Retry."
LangString DowngradeText ${LANG_TRADCHINESE} "這個資料夾已安裝較新的版本 $OlderVersion。$\r$\n要換成版本 ${VERSION} 嗎？"
LangString DowngradeText ${LANG_ENGLISH} "This folder holds the newer version $OlderVersion.$\r$\nReplace it with version ${VERSION}?"


; Sets $R9 to 1 when Quarnel or x01check runs from $INSTDIR\ZAD\BIN, else 0. The programs hold the mutex
; "Global\X01Verifier:" and their folder's long path in lower case with "/" between folders while they run
; (Platform::AnnounceRunningFromProgramFolder); another user's copy answers "access denied", which counts too.
!macro RunningProgramFunction un
Function ${un}RunningProgram
    Push $R0
    Push $R1
    Push $R2
    Push $R3
    StrCpy $R9 0
    System::Call 'kernel32::GetLongPathNameW(w "$INSTDIR\ZAD\BIN", w .R0, i ${NSIS_MAX_STRLEN}) i .R1'
    ${If} $R1 <> 0 ; no folder, nothing runs from it
        System::Call 'user32::CharLowerW(w R0 R0)'
        StrCpy $R1 ""
        StrCpy $R2 0
        ${Do}
            StrCpy $R3 $R0 1 $R2
            ${IfThen} $R3 == "" ${|} ${ExitDo} ${|}
            ${IfThen} $R3 == "\" ${|} StrCpy $R3 "/" ${|}
            StrCpy $R1 "$R1$R3"
            IntOp $R2 $R2 + 1
        ${Loop}
        System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Global\X01Verifier:$R1") p .R2 ?e'
        Pop $R3
        ${If} $R2 P<> 0
            System::Call 'kernel32::CloseHandle(p R2)'
            StrCpy $R9 1
        ${ElseIf} $R3 = 5
            StrCpy $R9 1
        ${EndIf}
    ${EndIf}
    Pop $R3
    Pop $R2
    Pop $R1
    Pop $R0
FunctionEnd

; Waits until no program runs from $INSTDIR\ZAD\BIN: with pages the user closes it and retries, or cancels;
; a silent run ends at once with EXIT_RUNNING, before anything was changed.
Function ${un}WaitForRunningProgram
    again:
    Call ${un}RunningProgram
    ${If} $R9 = 1
        ${IfNot} ${Silent}
            MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(RunningText)" IDRETRY again
        ${EndIf}
        SetErrorLevel ${EXIT_RUNNING}
        Quit
    ${EndIf}
FunctionEnd
!macroend
!insertmacro RunningProgramFunction ""
!insertmacro RunningProgramFunction "un."

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "This program needs 64-bit Windows."
        Abort
    ${EndIf}
    ; A silent run has its folder now and decides before anything changes.
    ${If} ${Silent}
        Call CheckFolder
    ${EndIf}
FunctionEnd

; The version installed in $INSTDIR: the one recorded there, or for an installation that recorded none the
; desktop program's version resource; empty when the folder holds no installation.
Function ReadOlderVersion
    StrCpy $OlderVersion ""
    ReadINIStr $OlderVersion "$INSTDIR\${VERSION_FILE}" "Installation" "Version"
    ${If} $OlderVersion == ""
    ${AndIf} ${FileExists} "$INSTDIR\ZAD\BIN\Quarnel.exe"
        ClearErrors
        GetDLLVersion "$INSTDIR\ZAD\BIN\Quarnel.exe" $R0 $R1
        ${IfNot} ${Errors}
            IntOp $R2 $R0 >> 16
            IntOp $R0 $R0 & 0xFFFF
            IntOp $R3 $R1 >> 16
            IntOp $R1 $R1 & 0xFFFF
            StrCpy $OlderVersion "$R2.$R0.$R3.$R1"
        ${EndIf}
    ${EndIf}
FunctionEnd

; Before anything changes in the chosen folder: no program may run from it, and an older version replaces a
; newer one only when the user says so (silent: with /DOWNGRADE on the command line, else EXIT_DOWNGRADE).
Function CheckFolder
    Call WaitForRunningProgram
    Call ReadOlderVersion
    ${If} $OlderVersion != ""
        ${VersionCompare} "$OlderVersion" "${VERSION}" $R0
        ${If} $R0 = 1
            ${If} ${Silent}
                ${GetParameters} $R1
                ClearErrors
                ${GetOptions} $R1 "/DOWNGRADE" $R2
                ${If} ${Errors}
                    SetErrorLevel ${EXIT_DOWNGRADE}
                    Quit
                ${EndIf}
            ${Else}
                MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "$(DowngradeText)" IDYES downgrade
                Abort ; back to the folder page
                downgrade:
            ${EndIf}
        ${EndIf}
    ${EndIf}
FunctionEnd

; Removes every library in the folder on the stack and in its folders, and the folders left empty: an earlier
; version's library or plugin would be refused by the installation check (not in the new Dlist.dat).
Function RemoveLibrariesBelow
    Exch $0
    Push $1
    Push $2
    Delete "$0\*.dll"
    FindFirst $1 $2 "$0\*.*"
    ${DoWhile} $2 != ""
        ${If} $2 != "."
        ${AndIf} $2 != ".."
        ${AndIf} ${FileExists} "$0\$2\*.*"
            Push "$0\$2"
            Call RemoveLibrariesBelow
            RMDir "$0\$2"
        ${EndIf}
        FindNext $1 $2
    ${Loop}
    FindClose $1
    Pop $2
    Pop $1
    Pop $0
FunctionEnd

; What an earlier installation put into the program folder: its programs, libraries, plugin folders, licence
; texts and translations. The user's files there (saved lists, the scratch folder) stay.
Function RemoveEarlierProgram
    ${If} ${FileExists} "$INSTDIR\ZAD\BIN\Dlist.dat"
    ${OrIf} ${FileExists} "$INSTDIR\ZAD\BIN\Quarnel.exe"
    ${OrIf} ${FileExists} "$INSTDIR\ZAD\BIN\x01check.exe"
        Push "$INSTDIR\ZAD\BIN"
        Call RemoveLibrariesBelow
        Delete "$INSTDIR\ZAD\BIN\*.exe"
        Delete "$INSTDIR\ZAD\BIN\Dlist.dat"
        Delete "$INSTDIR\ZAD\LIB\Vorlane.exe"
        RMDir /r "$INSTDIR\ZAD\BIN\licenses"
        RMDir /r "$INSTDIR\ZAD\BIN\translations"
    ${EndIf}
FunctionEnd

Function un.onInit
    Call un.WaitForRunningProgram
FunctionEnd

Section "Install"
    ; Again, just before the first change: a program may have started since the folder was chosen.
    Call WaitForRunningProgram
    Call RemoveEarlierProgram
    !include "${FILES}.install.nsh"
    SetOutPath "$INSTDIR\ZAD\BIN"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteINIStr "$INSTDIR\${VERSION_FILE}" "Installation" "Version" "${VERSION}"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ZAD\BIN\Quarnel.exe"
    WriteRegStr HKCU "${PRODUCT_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKCU "${PRODUCT_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${PRODUCT_KEY}" "Publisher" "Zelmar"
    WriteRegStr HKCU "${PRODUCT_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${PRODUCT_KEY}" "DisplayIcon" "$INSTDIR\ZAD\BIN\Quarnel.exe"
    WriteRegStr HKCU "${PRODUCT_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${PRODUCT_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${PRODUCT_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${PRODUCT_KEY}" "NoRepair" 1
    ; Double-clicking a filing starts the program with it; the launcher hands it on, a running window takes it.
    WriteRegStr HKCU "${CLASSES}\${PROGID}" "" "X01 媒體申報檔"
    WriteRegStr HKCU "${CLASSES}\${PROGID}\DefaultIcon" "" '"$INSTDIR\ZAD\BIN\Quarnel.exe",0'
    WriteRegStr HKCU "${CLASSES}\${PROGID}\shell\open\command" "" '"$INSTDIR\ZAD\BIN\Quarnel.exe" "%1"'
    WriteRegStr HKCU "${CLASSES}\.X01" "" "${PROGID}"
    WriteRegStr HKCU "${CLASSES}\.X01\OpenWithProgids" "${PROGID}" ""
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)' ; SHCNE_ASSOCCHANGED
SectionEnd

; Removes exactly the installed files and what the programs make for themselves (the launcher copy, the work
; and scratch folders with the runs' folders and the message table's temporaries, the plain address table,
; the desktop program's recent files and last folder); folders go only when empty, so the upload folder, the
; logs, saved lists and the proxy file stay.
Section "Uninstall"
    Call un.WaitForRunningProgram
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$INSTDIR\ZAD\BIN\VorlaneXML.exe"
    Delete "$INSTDIR\ZAD\BIN\TmpTaxAdd.dat"
    Delete "$INSTDIR\ZAD\BIN\x01.dat.new*"
    RMDir /r "$INSTDIR\ZAD\Temp"
    RMDir /r "$INSTDIR\ZAD\BIN\Temp"
    !include "${FILES}.uninstall.nsh"
    DeleteRegValue HKCU "${PROGRAM_KEY}" "RecentFiles"
    DeleteRegValue HKCU "${PROGRAM_KEY}" "LastOpenFolder"
    DeleteRegKey /ifempty HKCU "${PROGRAM_KEY}"
    Delete "$INSTDIR\${VERSION_FILE}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR\ZAD"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${PRODUCT_KEY}"
    Call un.RemoveFileType
SectionEnd

; Removes the filing type's registration when it starts this folder's program (another installation may have
; registered itself since): the ProgID, and of ".X01" only what names it (another program may have taken the type
; since, or be listed beside it).
Function un.RemoveFileType
    ReadRegStr $R0 HKCU "${CLASSES}\${PROGID}\shell\open\command" ""
    ${If} $R0 != '"$INSTDIR\ZAD\BIN\Quarnel.exe" "%1"'
        Return
    ${EndIf}
    DeleteRegKey HKCU "${CLASSES}\${PROGID}"
    ReadRegStr $R0 HKCU "${CLASSES}\.X01" ""
    ${If} $R0 == "${PROGID}"
        DeleteRegValue HKCU "${CLASSES}\.X01" ""
    ${EndIf}
    DeleteRegValue HKCU "${CLASSES}\.X01\OpenWithProgids" "${PROGID}"
    EnumRegValue $R0 HKCU "${CLASSES}\.X01\OpenWithProgids" 0
    ${If} $R0 == ""
        DeleteRegKey /ifempty HKCU "${CLASSES}\.X01\OpenWithProgids"
    ${EndIf}
    ReadRegStr $R0 HKCU "${CLASSES}\.X01" ""
    EnumRegValue $R1 HKCU "${CLASSES}\.X01" 0
    ${If} $R0 == ""
    ${AndIf} $R1 == ""
        DeleteRegKey /ifempty HKCU "${CLASSES}\.X01"
    ${EndIf}
    System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
FunctionEnd
