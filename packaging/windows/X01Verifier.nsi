; Installer of the Windows program: the staged tree (ZAD/BIN, ZAD/LIB, ...) into a folder the user can write,
; because the program writes into its own tree. Built by packaging/windows/make-installer, which passes
; STAGE (the staged product root), VERSION, OUTFILE, FILES (the generated file lists) and NOTICES.
Unicode true
Target amd64-unicode          ; the 64-bit program; also what a 64-bit-only Wine runs
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "x64.nsh"

!define PRODUCT "X01 Verifier"
!define PRODUCT_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\X01Verifier"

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

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${NOTICES}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\ZAD\BIN\Quarnel.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "TradChinese"
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_ICONSTOP "This program needs 64-bit Windows."
        Abort
    ${EndIf}
FunctionEnd

Section "Install"
    !include "${FILES}.install.nsh"
    SetOutPath "$INSTDIR\ZAD\BIN"
    WriteUninstaller "$INSTDIR\uninstall.exe"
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
SectionEnd

; Removes exactly the installed files and what the program makes for itself (the launcher copy, the work
; and scratch folders); folders go only when empty, so the upload folder, the logs and the proxy file stay.
Section "Uninstall"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    Delete "$INSTDIR\ZAD\BIN\VorlaneXML.exe"
    RMDir /r "$INSTDIR\ZAD\Temp"
    RMDir /r "$INSTDIR\ZAD\BIN\Temp"
    !include "${FILES}.uninstall.nsh"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR\ZAD"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${PRODUCT_KEY}"
SectionEnd
