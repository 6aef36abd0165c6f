; The one-file release, KorvaneSetup-<version>.exe: it carries the release folder and runs
; KorvaneInstaller.exe from an unpacked copy of it below the user's temporary folder, with the
; arguments it was given, waits for it and ends with its exit code. The copy is kept between starts,
; in %TEMP%\.korvane-setup\<version>-<key>, <key> naming the folder's content: writing and inflating
; the whole folder took longer than the program's own start, so a later start of the same release
; that finds the copy complete (every file there, at its size) runs the program from it at once.
; A start unpacks into a new folder of its own and gives it the kept name only once it is complete,
; so a run killed while unpacking never leaves a copy that a later start takes for a complete one.
; Every other folder there (killed unpacks, copies of other releases) is removed by the program at
; its next start, unless it is in use: the setup file removes nothing, since RMDir /r enters links
; and junctions and no built-in instruction tells them from folders. It shows no window of its own: the installer's window is the first thing the
; user sees. It loads no plug-in (those would be unsigned code written to the temporary folder): the
; installer finds the console of the command prompt itself.
; Run with administrator rights it refuses (exit code 6) and names the zip: the copy it would run
; sits below %TEMP% (for the system account C:\Windows\Temp), where programs without those rights
; can create folders and plant DLLs the program would load. Unpacking into a folder only administrators
; can write instead would need that folder's access list set or checked, which no built-in instruction
; does (a plug-in would be more unsigned code in %TEMP%); the administrator picks such a folder for the zip.
;   makensis -DVERSION=1.0.0 -DVERSION_NUMBERS=1.0.0.0 -DRELEASE_KEY=<key> -DFILES=<files.nsh>
;            -DCHECKS=<checks.nsh> -DICON=<ico> -DOUTFILE=<exe> setup.nsi
; FILES is a list of SetOutPath and File lines, CHECKS one ${KeptFileHasSize} line per file, both in a
; fixed order, and RELEASE_KEY the folder's content key (scripts/windows/nsis_files.py writes them
; all from the folder alone), so the same folder always gives the same bytes.
Unicode true
Target amd64-unicode
; zlib, not LZMA: the 47 MB folder becomes 18 MB (LZMA: 13 MB), and unpacking it at the first start
; takes a third of the processor time LZMA's would (measured under Wine), so the window comes sooner.
!ifndef COMPRESSOR
    !define COMPRESSOR "zlib"
!endif
SetCompressor /SOLID ${COMPRESSOR}
; The file dates of the build machine are not carried: the output depends on the files alone.
SetDateSave off
; The check of the whole file against its CRC (about 0.05 s of every start under Wine) stays: a
; damaged download unpacked once would become a kept copy with every file at its size, which the
; later starts of the same release would trust.
CRCCheck on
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
; The kept copy of this release. The content key keeps apart two builds of the same version.
!define KEPT_NAME "${VERSION}-${RELEASE_KEY}"
!define KEPT "${RUNS}\${KEPT_NAME}"

; The folder this start unpacks into.
Var Run
; The folder the program runs from: the kept copy, or $Run.
Var Program
; Whether the kept copy holds every file of the release at its size (1) or not (0).
Var Complete
Var CheckedFile
Var CheckedSize
Var ExitCode

; With administrator rights (an elevated prompt, the system account): HKU\S-1-5-19, the local service
; account's hive, opens only for administrators and the system. Refused with exit code 6; a message
; box names the zip unless the run is unattended (/S, /quiet), where nobody may be there to close it.
Function RefuseElevatedRun
    ClearErrors
    EnumRegKey $0 HKU "S-1-5-19" 0
    ${If} ${Errors}
        Return
    ${EndIf}
    ${GetParameters} $0
    ClearErrors
    ${GetOptionsS} $0 "/S" $1
    ${IfNot} ${Errors}
        SetErrorLevel 6
        Quit
    ${EndIf}
    ClearErrors
    ${GetOptions} $0 "/quiet" $1
    ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "$EXEFILE does not run with administrator rights: it would run the installer from a folder that programs without those rights can write.$\r$\n$\r$\nTo install with administrator rights, unpack KorvaneInstaller-${VERSION}-win64.zip into a folder only administrators can write (below C:\Program Files) and run KorvaneInstaller.exe from there."
    ${EndIf}
    SetErrorLevel 6
    Quit
FunctionEnd

; Puts a folder out of the way under a new run's name, which the program removes at its next start
; (the setup file removes nothing itself: RMDir /r enters links and junctions, and nothing built in
; tells them from folders). A folder in use (its program running, or a run's working folder)
; cannot be renamed on Windows and stays.
Function SetAside
    Exch $R0
    Push $R1
    GetTempFileName $R1 "${RUNS}"
    Delete $R1
    ClearErrors
    Rename "$R0" "$R1"
    Pop $R1
    Pop $R0
FunctionEnd
!macro SetAside FOLDER
    Push "${FOLDER}"
    Call SetAside
!macroend
!define SetAside "!insertmacro SetAside"

; Clears $Complete unless $CheckedFile is in the kept copy with $CheckedSize bytes. Temporary-file
; cleaners remove single files they find old, so the copy being there proves nothing by itself.
Function CheckKeptFile
    ${If} $Complete != 1
        Return
    ${EndIf}
    ClearErrors
    FileOpen $0 "${KEPT}\$CheckedFile" r
    ${If} ${Errors}
        StrCpy $Complete 0
        Return
    ${EndIf}
    FileSeek $0 0 END $1
    FileClose $0
    ${If} $1 <> $CheckedSize
        StrCpy $Complete 0
    ${EndIf}
FunctionEnd
!macro KeptFileHasSize FILE SIZE
    StrCpy $CheckedFile "${FILE}"
    StrCpy $CheckedSize "${SIZE}"
    Call CheckKeptFile
!macroend
!define KeptFileHasSize "!insertmacro KeptFileHasSize"

Function CheckKeptCopy
    StrCpy $Complete 0
    ${IfNot} ${FileExists} "${KEPT}\*.*"
        Return
    ${EndIf}
    StrCpy $Complete 1
    !include "${CHECKS}"
FunctionEnd

; Sets $Program to the kept copy when it is complete; sets an incomplete one aside (unless in use).
Function UseKeptCopy
    ${IfNot} ${FileExists} "${KEPT}\*.*"
        Return
    ${EndIf}
    ; As this process's working folder the copy cannot be renamed, so a start of another release
    ; cannot remove it between the check and the program's start.
    SetOutPath "${KEPT}"
    Call CheckKeptCopy
    ${If} $Complete == 1
        StrCpy $Program "${KEPT}"
        Return
    ${EndIf}
    SetOutPath "${RUNS}"
    ${SetAside} "${KEPT}"
FunctionEnd

; Unpacks the release into a new folder and keeps it: renamed to the kept name only when complete.
; When another start kept its copy meanwhile, that one is used; when the name is taken by an
; incomplete copy in use, the program runs from this folder. Either way this folder stays, for the
; program's next start to remove.
Function UnpackAndKeep
    CreateDirectory "${RUNS}"
    ; A name no other run has: the system makes the file, the folder takes its place.
    GetTempFileName $Run "${RUNS}"
    Delete $Run
    ; Whatever holds the name now (a folder, a link) was not made by this run: never unpack into it.
    ; CreateDirectory takes a folder that already exists without an error.
    ${If} ${FileExists} "$Run"
        Abort
    ${EndIf}
    ClearErrors
    CreateDirectory $Run
    ${If} ${Errors}
        Abort
    ${EndIf}
    SetOutPath $Run
    !include "${FILES}"

    ; A working folder cannot be renamed on Windows.
    SetOutPath "${RUNS}"
    ClearErrors
    Rename $Run "${KEPT}"
    ${IfNot} ${Errors}
        StrCpy $Run ""
        StrCpy $Program "${KEPT}"
        Return
    ${EndIf}
    Call UseKeptCopy
    ${If} $Program == ""
        StrCpy $Program $Run
    ${EndIf}
FunctionEnd

; Runs the program from $Program, which becomes its working folder, and sets $ExitCode. The
; installer is told which file the user started, then gets the arguments as they were given. The
; start-up code of this file took a trailing /D=<folder> off them: it goes on last, quoted. That
; code leaves the folder without a trailing backslash, a drive's root too ("C:"), which gets it
; back, doubled so that it does not escape the closing quote.
Function RunProgram
    ${GetParameters} $0
    ${If} $INSTDIR != ""
        StrCpy $1 $INSTDIR
        StrCpy $2 $1 1 -1
        ${If} $2 == ":"
            StrCpy $1 "$1\\"
        ${EndIf}
        StrCpy $0 '$0 "/D=$1"'
    ${EndIf}
    SetOutPath $Program
    ClearErrors
    ExecWait '"$Program\KorvaneInstaller.exe" "--setup-file=$EXEFILE" $0' $ExitCode
    ${If} ${Errors}
        StrCpy $ExitCode 1
    ${EndIf}
    SetOutPath "${RUNS}"
FunctionEnd

Section
    SetErrorLevel 1
    Call RefuseElevatedRun
    Call UseKeptCopy
    ${If} $Program == ""
        Call UnpackAndKeep
    ${EndIf}
    Call RunProgram
    SetErrorLevel $ExitCode
SectionEnd
