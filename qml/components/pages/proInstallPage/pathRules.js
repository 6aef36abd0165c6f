.pragma library

// Rules for the installation folder typed, pasted or picked in the path field. Each rule takes the
// path style: "windows" (drive letters, "\" separators, the protected folders of drive C) or
// "posix" ("/" separators, the protected top-level folders of a Unix-like system).

var WINDOWS = "windows"
var POSIX = "posix"

// The style of the system the program runs on, from Qt.platform.os.
function hostStyle(os) {
    return os === "windows" ? WINDOWS : POSIX
}

var forbiddenCharacters = {
    "windows": "<>:\"/|?*",
    "posix": "<>:\"\\|?*"
}

var systemFolders = {
    "windows": ["c:\\windows", "c:\\windows\\system32", "c:\\program files", "c:\\program files (x86)",
                "c:\\users\\default", "c:\\users\\all users", "c:\\programdata", "c:\\$getcurrent",
                "c:\\$sysreset", "c:\\$windows.~ws", "c:\\onedrivetemp"],
    "posix": ["/bin", "/boot", "/dev", "/etc", "/lib", "/lib32", "/lib64", "/libx32", "/proc", "/root",
              "/run", "/sbin", "/sys", "/usr", "/var"]
}

function separator(style) {
    return style === WINDOWS ? "\\" : "/"
}

// A pasted or picked file URL loses its scheme; on Windows every "/" becomes "\".
function cleanFilePath(text, style) {
    if (style === WINDOWS) {
        if (text.startsWith("file:///"))
            text = text.substring(8)
        return text.replace(/\//g, "\\")
    }
    if (text.startsWith("file://"))
        text = text.substring(7)
    return text
}

// The text of a folder URL from the folder dialog as the path it names: the dialog's URL keeps
// characters such as "%" and "#" percent-encoded, which a folder name may contain literally.
function folderUrlToText(url) {
    var text = String(url)
    try {
        return decodeURIComponent(text)
    } catch (e) {
        return text
    }
}

// On Windows a drive prefix such as "C:\" is allowed, so its colon is not looked at.
function hasForbiddenSymbols(path, style) {
    var checked = path
    if (style === WINDOWS && path.length >= 3 && path.charAt(1) === ":" && path.charAt(2) === "\\")
        checked = path.substring(3)
    var forbidden = forbiddenCharacters[style]
    for (var i = 0; i < checked.length; ++i) {
        if (forbidden.indexOf(checked.charAt(i)) !== -1)
            return true
    }
    return false
}

// The path is, or lies inside, a protected system folder. Windows compares without regard to
// letter case; a root ("C:\", "/") is not a system folder.
function isSystemFolder(path, style) {
    var sep = separator(style)
    var p = path.trim()
    if (style === WINDOWS)
        p = p.toLowerCase()
    var rootLength = style === WINDOWS ? 3 : 1
    if (p.length > rootLength && p.endsWith(sep))
        p = p.substring(0, p.length - 1)
    var folders = systemFolders[style]
    for (var i = 0; i < folders.length; ++i) {
        var entry = folders[i]
        if (p === entry || (p.startsWith(entry + sep) && p.length > entry.length + 1))
            return true
    }
    return false
}

// The first rule a path breaks, in the order the field checks them: "invalidChars",
// "systemFolder", or "" when the free space decides.
function pathProblem(path, style) {
    if (hasForbiddenSymbols(path, style))
        return "invalidChars"
    if (isSystemFolder(path, style))
        return "systemFolder"
    return ""
}
