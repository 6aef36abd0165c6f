; The one-file release, KorvaneSetup-<version>.exe: it carries the release folder, unpacks it into a
; new folder of its own below the user's temporary folder, runs KorvaneInstaller.exe there with the
; arguments it was given, waits for it, removes the folder and ends with its exit code. It shows no
; window of its own: the installer's window is the first thing the user sees. It loads no plug-in
; (those would be unsigned code written to the temporary folder): the installer finds the console
; of the command prompt itself.
;   makensis -DVERSION=1.0.0 -DVERSION_NUMBERS=1.0.0.0 -DFILES=<files.nsh> -DICON=<ico>
;            -DOUTFILE=<exe> setup.nsi
; FILES is a list of SetOutPath and File lines in a fixed order (scripts/windows/package-release.sh
; writes it), so the same folder always gives the same bytes.
Unicode true
Target amd64-unicode
; zlib, not LZMA: the 47 MB folder becomes 18 MB (LZMA: 13 MB), and unpacking it at every start
; takes a third of the processor time LZMA's would (measured under Wine), so the window comes sooner.
!ifndef COMPRESSOR
    !define COMPRESSOR "zlib"
!endif
SetCompressor /SOLID ${COMPRESSOR}
; The file dates of the build machine are not carried: the output depends on the files alone.
SetDateSave off
RequestExecutionLevel user
; No default folder: $INSTDIR holds the folder of a trailing /D= and nothing else. A drive's root is
; a folder too; the installer decides whether it takes it.
InstallDir ""
AllowRootDirInstall true
ManifestSupportedOS all
ManifestDPIAware true
SilentInstall silent
Name "Korvane"
Caption "Korvane setup"
Icon "${ICON}"
OutFile "${OUTFILE}"

VIProductVersion "${VERSION_NUMBERS}"
VIFileVersion "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=1033 "CompanyName" "Zentrova"
VIAddVersionKey /LANG=1033 "FileDescription" "Korvane setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "InternalName" "KorvaneSetup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) 2026 Zentrova"
VIAddVersionKey /LANG=1033 "OriginalFilename" "KorvaneSetup-${VERSION}.exe"
VIAddVersionKey /LANG=1033 "ProductName" "Korvane"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"

!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define RUNS "$TEMP\.korvane-setup"

Var Run
Var ExitCode

; Folders of earlier runs that were killed before they could remove theirs. A folder still in use
; (its program running, or a run's working folder) cannot be renamed, so only abandoned ones go.
Function RemoveAbandonedRuns
    FindFirst $0 $1 "${RUNS}\*"
    ${DoWhile} $1 != ""
        ${If} $1 != "."
        ${AndIf} $1 != ".."
            ClearErrors
            Rename "${RUNS}\$1" "${RUNS}\$1.removing"
            ${IfNot} ${Errors}
                RMDir /r "${RUNS}\$1.removing"
            ${EndIf}
        ${EndIf}
        FindNext $0 $1
    ${Loop}
    FindClose $0
FunctionEnd

Section
    SetErrorLevel 1
    Call RemoveAbandonedRuns
    CreateDirectory "${RUNS}"
    ; A name no other run has: the system makes the file, the folder takes its place.
    GetTempFileName $Run "${RUNS}"
    Delete $Run
    ClearErrors
    CreateDirectory $Run
    ${If} ${Errors}
        Abort
    ${EndIf}
    SetOutPath $Run
    !include "${FILES}"

    ; The installer is told which file the user started, then gets the arguments as they were
    ; given. The start-up code of this file took a trailing /D=<folder> off them: it goes on last,
    ; quoted. That code leaves the folder without a trailing backslash, a drive's root too ("C:"),
    ; which gets it back, doubled so that it does not escape the closing quote.
    ${GetParameters} $0
    ${If} $INSTDIR != ""
        StrCpy $1 $INSTDIR
        StrCpy $2 $1 1 -1
        ${If} $2 == ":"
            StrCpy $1 "$1\\"
        ${EndIf}
        StrCpy $0 '$0 "/D=$1"'
    ${EndIf}
    ClearErrors
    ExecWait '"$Run\KorvaneInstaller.exe" "--setup-file=$EXEFILE" $0' $ExitCode
    ${If} ${Errors}
        StrCpy $ExitCode 1
    ${EndIf}

    SetOutPath "${RUNS}"
    RMDir /r $Run
    SetErrorLevel $ExitCode
SectionEnd
