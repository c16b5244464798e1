; The Windows installer: both programs, the Qt DLLs and plugins and the licence notes into
; Program Files\quillock, a Start-menu entry, an entry in the system's list of installed programs,
; "Encrypt with quillock" and "Decrypt with quillock" in Explorer's menu for files, the window
; program in Explorer's "Open with" list, and (a choice on the components page, on by default) the
; installation folder on the machine's PATH, so that a new console finds quillock. An uninstaller
; beside the programs removes what the installer put there, every registry key and its own PATH
; entry, and nothing else: PATH is as it was before, the user's settings (%APPDATA%\quillock\)
; and files stay. Both run silently with /S, which takes the default choices.
;
; For all users (Program Files, the machine's PATH and keys under HKLM: administrator rights) or
; just for the current user (%LOCALAPPDATA%\Programs\quillock, the user's PATH and keys under
; HKCU: no administrator rights, and none asked for): a choice on the first page, or /AllUsers and
; /CurrentUser on the command line. The installer itself runs with the rights it was started with;
; for all users without them, it starts itself again with elevation. Silently it installs for all
; users unless /CurrentUser is given. The uninstaller works in the scope it was installed in.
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
RequestExecutionLevel user
ManifestDPIAware true

; Every key below is the machine's (HKLM) or the user's (HKCU) as SetShellVarContext chose: SHCTX.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\quillock"
; Explorer's registrations, for every user of the machine or for the one user.
!define CLASSES "Software\Classes"
!define PROGRAM "quillock_gui.exe"
!define PATH_REFUSED "PATH was left as it was: it could not be read, or would grow too long."

; With a certificate configured, window_program.sh also defines SIGN, packaging/windows/sign.sh:
; it signs the uninstaller as makensis writes it, so that the installer packs the signed one.
!ifdef SIGN
    !uninstfinalize '"${SIGN}" "%1"' = 0
!endif

Name "quillock ${VERSION}"
OutFile "${OUTPUT}"
Icon "${ICON}"
UninstallIcon "${ICON}"
; The folder for all users: the 64-bit Program Files for the 64-bit programs; for the 32-bit ones
; the one Windows keeps 32-bit programs in (Program Files (x86) on a 64-bit Windows).
!if ${ARCH} == x86_64
    !define MACHINE_FOLDER "$PROGRAMFILES64\quillock"
!else
    !define MACHINE_FOLDER "$PROGRAMFILES\quillock"
!endif
ShowInstDetails show
ShowUninstDetails show

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"
!include "nsDialogs.nsh"
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
Page custom ScopePage ScopePageLeave
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The 64-bit programs' entries in the 64-bit registry; the 32-bit ones' in the 32-bit view.
!macro RegistryView
    !if ${ARCH} == x86_64
        SetRegView 64
    !endif
!macroend

Var Scope       ; "all" or "user"
Var PathScope   ; the PATH tool's scope argument: "" or "--user "
Var AllRadio
Var UserRadio

; The scope's folders and keys. A folder given with /D= is kept.
!macro UseScope PREFIX
    Function ${PREFIX}UseScope
        ${If} $Scope == user
            SetShellVarContext current
            StrCpy $PathScope "--user "
            !if "${PREFIX}" == ""
                ${If} $INSTDIR == ""
                ${OrIf} $INSTDIR == "${MACHINE_FOLDER}"
                    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\quillock"
                ${EndIf}
            !endif
        ${Else}
            SetShellVarContext all
            StrCpy $PathScope ""
            !if "${PREFIX}" == ""
                ${If} $INSTDIR == ""
                ${OrIf} $INSTDIR == "$LOCALAPPDATA\Programs\quillock"
                    StrCpy $INSTDIR "${MACHINE_FOLDER}"
                ${EndIf}
            !endif
        ${EndIf}
    FunctionEnd
!macroend
!insertmacro UseScope ""
!insertmacro UseScope "un."

; "Admin" when the installer runs with administrator rights.
!macro IsAdmin OUT
    UserInfo::GetAccountType
    Pop ${OUT}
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
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/CurrentUser" $R1
    ${IfNot} ${Errors}
        StrCpy $Scope user
    ${Else}
        ; For all users unless the first page says otherwise: an administrator's default, and
        ; what /AllUsers and a silent run without /CurrentUser ask for.
        StrCpy $Scope all
        !insertmacro IsAdmin $R2
        ClearErrors
        ${GetOptions} $R0 "/AllUsers" $R1
        ${If} ${Errors}
        ${AndIf} $R2 != "Admin"
        ${AndIfNot} ${Silent}
            StrCpy $Scope user
        ${EndIf}
        ${If} ${Silent}
        ${AndIf} $R2 != "Admin"
            MessageBox MB_OK|MB_ICONSTOP "Installing for all users needs administrator rights; /CurrentUser installs for you alone." /SD IDOK
            SetErrorLevel 740
            Quit
        ${EndIf}
    ${EndIf}
    Call UseScope
FunctionEnd

Function ScopePage
    !insertmacro MUI_HEADER_TEXT "Choose Users" "Install quillock for all users of this computer or just for you."
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateRadioButton} 0 10u 100% 12u "Anyone who uses this computer (needs administrator rights)"
    Pop $AllRadio
    ${NSD_CreateRadioButton} 0 30u 100% 12u "Only for me (no administrator rights needed)"
    Pop $UserRadio
    ${If} $Scope == user
        ${NSD_Check} $UserRadio
    ${Else}
        ${NSD_Check} $AllRadio
    ${EndIf}
    nsDialogs::Show
FunctionEnd

; For all users without administrator rights: the installer again, elevated, and this one ends.
Function ScopePageLeave
    ${NSD_GetState} $UserRadio $0
    ${If} $0 == ${BST_CHECKED}
        StrCpy $Scope user
    ${Else}
        StrCpy $Scope all
        !insertmacro IsAdmin $1
        ${If} $1 != "Admin"
            ExecShell "runas" "$EXEPATH" "/AllUsers"
            Quit
        ${EndIf}
    ${EndIf}
    StrCpy $INSTDIR ""
    Call UseScope
FunctionEnd

; The uninstaller's scope: the user's when the user's list of installed programs names its folder.
Function un.onInit
    !insertmacro RegistryView
    StrCpy $Scope all
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $INSTDIR
        StrCpy $Scope user
    ${Else}
        ; An installation for all users is removed with administrator rights only.
        !insertmacro IsAdmin $1
        ${If} $1 != "Admin"
            ${IfNot} ${Silent}
                ExecShell "runas" "$INSTDIR\uninstall.exe"
            ${EndIf}
            SetErrorLevel 740
            Quit
        ${EndIf}
    ${EndIf}
    Call un.UseScope
FunctionEnd

; Registry keys that Explorer's entries sit below. One that did not exist before is noted in the
; uninstall entry, and the uninstaller removes it again once it is empty.
!macro NoteNewKey NAME KEY
    ClearErrors
    EnumRegKey $0 SHCTX "${KEY}" 0
    ${If} ${Errors}
        WriteRegStr SHCTX "${UNINSTALL_KEY}" "Made${NAME}" "${KEY}"
    ${EndIf}
!macroend
!macro RemoveNewKey NAME
    ReadRegStr $0 SHCTX "${UNINSTALL_KEY}" "Made${NAME}"
    ${If} $0 != ""
        DeleteRegKey /ifempty SHCTX $0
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
    ExecWait '"$PLUGINSDIR\quillock_path_entry.exe" $PathScope${ACTION} "${FOLDER}"' $0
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
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "quillock ${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

    ; Explorer's menu for files, and "Open with": the window program gets the file as its argument.
    !insertmacro NoteNewKey Files "${CLASSES}\*"
    !insertmacro NoteNewKey FileVerbs "${CLASSES}\*\shell"
    !insertmacro NoteNewKey OpenWithList "${CLASSES}\*\OpenWithList"
    !insertmacro NoteNewKey Applications "${CLASSES}\Applications"
    WriteRegStr SHCTX "${CLASSES}\*\shell\quillock.encrypt" "" "Encrypt with quillock"
    WriteRegStr SHCTX "${CLASSES}\*\shell\quillock.encrypt" "Icon" "$INSTDIR\${PROGRAM}"
    WriteRegStr SHCTX "${CLASSES}\*\shell\quillock.encrypt\command" "" \
        '"$INSTDIR\${PROGRAM}" --encrypt "%1"'
    WriteRegStr SHCTX "${CLASSES}\*\shell\quillock.decrypt" "" "Decrypt with quillock"
    WriteRegStr SHCTX "${CLASSES}\*\shell\quillock.decrypt" "Icon" "$INSTDIR\${PROGRAM}"
    WriteRegStr SHCTX "${CLASSES}\*\shell\quillock.decrypt\command" "" \
        '"$INSTDIR\${PROGRAM}" --decrypt "%1"'
    WriteRegStr SHCTX "${CLASSES}\Applications\${PROGRAM}" "FriendlyAppName" "quillock"
    WriteRegStr SHCTX "${CLASSES}\Applications\${PROGRAM}\DefaultIcon" "" "$INSTDIR\${PROGRAM},0"
    WriteRegStr SHCTX "${CLASSES}\Applications\${PROGRAM}\shell\open\command" "" \
        '"$INSTDIR\${PROGRAM}" "%1"'
    WriteRegStr SHCTX "${CLASSES}\*\OpenWithList\${PROGRAM}" "" ""
SectionEnd

Section "Add to PATH" SectionPath
    !insertmacro RunPathTool add "$INSTDIR"
    ${If} $0 == 0
        ; The exact entry, for the uninstaller to take off again.
        WriteRegStr SHCTX "${UNINSTALL_KEY}" "PathEntry" "$INSTDIR"
        DetailPrint "Added $INSTDIR to PATH"
    ${ElseIf} $0 == 2
        DetailPrint "$INSTDIR is already on PATH"
    ${Else}
        DetailPrint "${PATH_REFUSED}"
        MessageBox MB_OK|MB_ICONEXCLAMATION "${PATH_REFUSED} quillock.exe is in $INSTDIR." /SD IDOK
    ${EndIf}
SectionEnd

!define PROGRAM_TEXT "Both programs, a Start-menu entry, and Encrypt and Decrypt with quillock in Explorer's menu for files."
!define PATH_TEXT "Appends the installation folder to PATH (the machine's, or yours alone when installing just for you), so that quillock runs in any new console. The uninstaller takes it off again."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionProgram} "${PROGRAM_TEXT}"
    !insertmacro MUI_DESCRIPTION_TEXT ${SectionPath} "${PATH_TEXT}"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
    ; The registry first: the files go last, and a removal that stops half-way leaves the uninstaller
    ; and its entry to run again.
    ReadRegStr $1 SHCTX "${UNINSTALL_KEY}" "PathEntry"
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
    DeleteRegKey SHCTX "${CLASSES}\*\shell\quillock.encrypt"
    DeleteRegKey SHCTX "${CLASSES}\*\shell\quillock.decrypt"
    DeleteRegKey SHCTX "${CLASSES}\*\OpenWithList\${PROGRAM}"
    DeleteRegKey SHCTX "${CLASSES}\Applications\${PROGRAM}"
    !insertmacro RemoveNewKey Applications
    !insertmacro RemoveNewKey OpenWithList
    !insertmacro RemoveNewKey FileVerbs
    !insertmacro RemoveNewKey Files

    Delete "$SMPROGRAMS\quillock.lnk"
    !include "${LISTS}/uninstall_files.nsh"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: files the user put there stay, and so does their folder.
    RMDir "$INSTDIR"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
