import QtQuick 2.15
import QtTest 1.15
import "qrc:/components/pages/proInstallPage/pathRules.js" as PathRules

// The path rules as tables, in both styles, whatever system runs the tests.
TestCase {
    name: "PathRules"

    function test_cleanFilePath_data() {
        return [
            { tag: "windows typed slashes", style: "windows", text: "D:/Games", cleaned: "D:\\Games" },
            { tag: "windows pasted url", style: "windows", text: "file:///D:/Games", cleaned: "D:\\Games" },
            { tag: "windows backslashes kept", style: "windows", text: "C:\\Games", cleaned: "C:\\Games" },
            { tag: "windows two slashes only", style: "windows", text: "file://D:/Games", cleaned: "file:\\\\D:\\Games" },
            { tag: "posix url", style: "posix", text: "file:///home/player/Games", cleaned: "/home/player/Games" },
            { tag: "posix path kept", style: "posix", text: "/opt/games/", cleaned: "/opt/games/" },
            { tag: "posix backslash kept", style: "posix", text: "/tmp/a\\b", cleaned: "/tmp/a\\b" }
        ]
    }

    function test_cleanFilePath(data) {
        compare(PathRules.cleanFilePath(data.text, data.style), data.cleaned)
    }

    function test_hasForbiddenSymbols_data() {
        return [
            { tag: "C:\\Games", style: "windows", path: "C:\\Games", forbidden: false },
            { tag: "C:\\Games?", style: "windows", path: "C:\\Games?", forbidden: true },
            { tag: "bare C:", style: "windows", path: "C:", forbidden: true },
            { tag: "C:\\", style: "windows", path: "C:\\", forbidden: false },
            { tag: "colon after the drive", style: "windows", path: "C:\\a:b", forbidden: true },
            { tag: "relative with colon", style: "windows", path: "Games:1", forbidden: true },
            { tag: "slash", style: "windows", path: "C:\\a/b", forbidden: true },
            { tag: "each of < > \" | *", style: "windows", path: "C:\\a<", forbidden: true },
            { tag: ">", style: "windows", path: "C:\\a>", forbidden: true },
            { tag: "quote", style: "windows", path: "C:\\a\"", forbidden: true },
            { tag: "bar", style: "windows", path: "C:\\a|", forbidden: true },
            { tag: "star", style: "windows", path: "C:\\a*", forbidden: true },
            { tag: "cyrillic and spaces", style: "windows", path: "D:\\Игры\\My Games (2)", forbidden: false },
            { tag: "posix path", style: "posix", path: "/home/player/Games", forbidden: false },
            { tag: "posix question mark", style: "posix", path: "/home/player/Games?", forbidden: true },
            { tag: "posix backslash", style: "posix", path: "/home/a\\b", forbidden: true },
            { tag: "posix colon", style: "posix", path: "/home/a:b", forbidden: true }
        ]
    }

    function test_hasForbiddenSymbols(data) {
        compare(PathRules.hasForbiddenSymbols(data.path, data.style), data.forbidden)
    }

    function test_isSystemFolder_data() {
        return [
            { tag: "C:\\Windows", style: "windows", path: "C:\\Windows", system: true },
            { tag: "C:\\Windows\\", style: "windows", path: "C:\\Windows\\", system: true },
            { tag: "inside program files (x86)", style: "windows", path: "c:\\program files (x86)\\Games", system: true },
            { tag: "D:\\Windows", style: "windows", path: "D:\\Windows", system: false },
            { tag: "C:\\", style: "windows", path: "C:\\", system: false },
            { tag: "C:\\Games", style: "windows", path: "C:\\Games", system: false },
            { tag: "name only starts alike", style: "windows", path: "C:\\Windows2", system: false },
            { tag: "white space around", style: "windows", path: "  C:\\ProgramData  ", system: true },
            { tag: "only one final separator is removed", style: "windows", path: "C:\\Windows\\\\", system: false },
            { tag: "every entry", style: "windows", path: "C:\\$WINDOWS.~WS\\x", system: true },
            { tag: "onedrivetemp", style: "windows", path: "c:\\OneDriveTemp", system: true },
            { tag: "users default", style: "windows", path: "C:\\Users\\Default\\Games", system: true },
            { tag: "users own", style: "windows", path: "C:\\Users\\Player\\Games", system: false },
            { tag: "posix /usr", style: "posix", path: "/usr", system: true },
            { tag: "posix /etc/", style: "posix", path: "/etc/", system: true },
            { tag: "posix inside /bin", style: "posix", path: "/bin/games", system: true },
            { tag: "posix home", style: "posix", path: "/home/player/Games", system: false },
            { tag: "posix root", style: "posix", path: "/", system: false },
            { tag: "posix alike name", style: "posix", path: "/usrlocal", system: false },
            { tag: "posix case matters", style: "posix", path: "/USR", system: false }
        ]
    }

    function test_isSystemFolder(data) {
        compare(PathRules.isSystemFolder(data.path, data.style), data.system)
    }

    function test_pathProblem_data() {
        return [
            { tag: "forbidden character wins over system folder", path: "C:\\Windows?", problem: "invalidChars" },
            { tag: "system folder", path: "C:\\Windows", problem: "systemFolder" },
            { tag: "drive root goes to the disk check", path: "C:\\", problem: "" },
            { tag: "ordinary folder", path: "D:\\Games", problem: "" }
        ]
    }

    function test_pathProblem(data) {
        compare(PathRules.pathProblem(data.path, "windows"), data.problem)
    }

    function test_hostStyle() {
        compare(PathRules.hostStyle("windows"), "windows")
        compare(PathRules.hostStyle("linux"), "posix")
        compare(PathRules.hostStyle("osx"), "posix")
    }

    function test_folderUrlToText() {
        compare(PathRules.folderUrlToText("file:///C:/100%25 done/My Games"), "file:///C:/100% done/My Games")
        compare(PathRules.folderUrlToText("file:///C:/a%23b"), "file:///C:/a#b")
        compare(PathRules.folderUrlToText("file:///C:/bad%zz"), "file:///C:/bad%zz")
    }
}
