; The Windows installer: both programs, the Qt DLLs and plugins and the licence notes into
; Program Files\quillock, a Start-menu entry, an entry in the system's list of installed programs,
; "Encrypt with quillock" and "Decrypt with quillock" in Explorer's menu for files, the window
; program in Explorer's "Open with" list, and (a choice on the components page, on by default) the
; installation folder on the machine's PATH, so that a new console finds quillock. An uninstaller
; beside the programs removes what the installer put there, every registry key and its own PATH
; entry, and nothing else: PATH is as it was before, the user's settings (%APPDATA%\quillock\)
; and files stay. Both run silently with /S, which takes the default choices.
;
; Built by packaging/windows/window_program.sh (quillock_write_installer), which defines:
;   VERSION  the version;  OUTPUT  the installer to write;  ICON  the programs' icon;
;   LISTS    a folder with install_files.nsh and uninstall_files.nsh, one line per file of the stage
;   PATHTOOL the build's quillock_path_entry.exe (packaging/windows/path_entry.cpp), which edits
;            PATH: NSIS's own registry and string instructions stop at 1024 characters, and PATH
;            values are often longer
;   ARCH     the programs' architecture: x86_64 or i686
; The installer itself is a 32-bit program for both, so that on a 32-bit Windows the one for
; 64-bit programs can start and say why it stops. The 64-bit programs go into the 64-bit Program
; Files with their entries in the 64-bit registry; the 32-bit ones, on either Windows, where
; Windows keeps 32-bit programs (Program Files (x86) on a 64-bit one).
Target x86-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\quillock"
; Explorer's registrations, for every user of the machine.
!define CLASSES "Software\Classes"
!define PROGRAM "quillock_gui.exe"
!define PATH_REFUSED "PATH was left as it was: it could not be read, or would grow too long."

Name "quillock ${VERSION}"
OutFile "${OUTPUT}"
Icon "${ICON}"
UninstallIcon "${ICON}"
!if ${ARCH} == x86_64
    InstallDir "$PROGRAMFILES64\quillock"
!else
    InstallDir "$PROGRAMFILES\quillock"
!endif
ShowInstDetails show
ShowUninstDetails show

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!macro RegistryView
    !if ${ARCH} == x86_64
        SetRegView 64
    !endif
!macroend

Function .onInit
    !if ${ARCH} == x86_64
        ${IfNot} ${RunningX64}
            MessageBox MB_OK|MB_ICONSTOP "This installer is for 64-bit Windows, and this Windows is 32-bit. Use the 32-bit installer, quillock-${VERSION}-windows-x86-setup.exe, instead." /SD IDOK
            SetErrorLevel 2
            Quit
        ${EndIf}
    !endif
    !insertmacro RegistryView
    ; The Start-menu entry for every user of the machine.
    SetShellVarContext all
FunctionEnd

Function un.onInit
    !insertmacro RegistryView
    SetShellVarContext all
FunctionEnd

; Registry keys that Explorer's entries sit below. One that did not exist before is noted in the
; uninstall entry, and the uninstaller removes it again once it is empty.
!macro NoteNewKey NAME KEY
    ClearErrors
    EnumRegKey $0 HKLM "${KEY}" 0
    ${If} ${Errors}
        WriteRegStr HKLM "${UNINSTALL_KEY}" "Made${NAME}" "${KEY}"
    ${EndIf}
!macroend
!macro RemoveNewKey NAME
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "Made${NAME}"
    ${If} $0 != ""
        DeleteRegKey /ifempty HKLM $0
    ${EndIf}
!macroend

; The path tool, unpacked into the installer's (or uninstaller's) own temporary folder, run with
; ACTION and the folder; its exit status in $0 (0 changed, 2 nothing to do, anything else: PATH
; left as it was).
!macro RunPathTool ACTION FOLDER
    InitPluginsDir
    File "/oname=$PLUGINSDIR\quillock_path_entry.exe" "${PATHTOOL}"
    StrCpy $0 ""
    ClearErrors
    ExecWait '"$PLUGINSDIR\quillock_path_entry.exe" ${ACTION} "${FOLDER}"' $0
    ${If} ${Errors}
        StrCpy $0 1
    ${EndIf}
    Delete "$PLUGINSDIR\quillock_path_entry.exe"
!macroend

Section "quillock" SectionProgram
    SectionIn RO
    !include "${LISTS}/install_files.nsh"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\quillock.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "quillock ${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ; Explorer's menu for files, and "Open with": the window program gets the file as its argument.
    !insertmacro NoteNewKey Files "${CLASSES}\*"
    !insertmacro NoteNewKey FileVerbs "${CLASSES}\*\shell"
    !insertmacro NoteNewKey OpenWithList "${CLASSES}\*\OpenWithList"
    !insertmacro NoteNewKey Applications "${CLASSES}\Applications"
    WriteRegStr HKLM "${CLASSES}\*\shell\quillock.encrypt" "" "Encrypt with quillock"
    WriteRegStr HKLM "${CLASSES}\*\shell\quillock.encrypt" "Icon" "$INSTDIR\${PROGRAM}"
    WriteRegStr HKLM "${CLASSES}\*\shell\quillock.encrypt\command" "" \
        '"$INSTDIR\${PROGRAM}" --encrypt "%1"'
    WriteRegStr HKLM "${CLASSES}\*\shell\quillock.decrypt" "" "Decrypt with quillock"
    WriteRegStr HKLM "${CLASSES}\*\shell\quillock.decrypt" "Icon" "$INSTDIR\${PROGRAM}"
    WriteRegStr HKLM "${CLASSES}\*\shell\quillock.decrypt\command" "" \
        '"$INSTDIR\${PROGRAM}" --decrypt "%1"'
    WriteRegStr HKLM "${CLASSES}\Applications\${PROGRAM}" "FriendlyAppName" "quillock"
    WriteRegStr HKLM "${CLASSES}\Applications\${PROGRAM}\DefaultIcon" "" "$INSTDIR\${PROGRAM},0"
    WriteRegStr HKLM "${CLASSES}\Applications\${PROGRAM}\shell\open\command" "" \
        '"$INSTDIR\${PROGRAM}" "%1"'
    WriteRegStr HKLM "${CLASSES}\*\OpenWithList\${PROGRAM}" "" ""
SectionEnd

Section "Add to PATH" SectionPath
    !insertmacro RunPathTool add "$INSTDIR"
    ${If} $0 == 0
        ; The exact entry, for the uninstaller to take off again.
        WriteRegStr HKLM "${UNINSTALL_KEY}" "PathEntry" "$INSTDIR"
        DetailPrint "Added $INSTDIR to PATH"
    ${ElseIf} $0 == 2
        DetailPrint "$INSTDIR is already on PATH"
    ${Else}
        DetailPrint "${PATH_REFUSED}"
        MessageBox MB_OK|MB_ICONEXCLAMATION "${PATH_REFUSED} quillock.exe is in $INSTDIR." /SD IDOK
    ${EndIf}
SectionEnd

!define PROGRAM_TEXT "Both programs, a Start-menu entry, and Encrypt and Decrypt with quillock in Explorer's menu for files."
!define PATH_TEXT "Appends the installation folder to the machine's PATH, so that quillock runs in any new console. The uninstaller takes it off again."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} "${PROGRAM_TEXT}"
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionPath} "${PATH_TEXT}"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
    ; The registry first: the files go last, and a removal that stops half-way leaves the uninstaller
    ; and its entry to run again.
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "PathEntry"
    ${If} $1 != ""
        !insertmacro RunPathTool remove "$1"
        ${If} $0 == 0
            DetailPrint "Removed $1 from PATH"
        ${ElseIf} $0 == 2
            DetailPrint "$1 was no longer on PATH"
        ${Else}
            DetailPrint "PATH left as it was: it could not be read"
        ${EndIf}
    ${EndIf}
    DeleteRegKey HKLM "${CLASSES}\*\shell\quillock.encrypt"
    DeleteRegKey HKLM "${CLASSES}\*\shell\quillock.decrypt"
    DeleteRegKey HKLM "${CLASSES}\*\OpenWithList\${PROGRAM}"
    DeleteRegKey HKLM "${CLASSES}\Applications\${PROGRAM}"
    !insertmacro RemoveNewKey Applications
    !insertmacro RemoveNewKey OpenWithList
    !insertmacro RemoveNewKey FileVerbs
    !insertmacro RemoveNewKey Files

    Delete "$SMPROGRAMS\quillock.lnk"
    !include "${LISTS}/uninstall_files.nsh"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: files the user put there stay, and so does their folder.
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
