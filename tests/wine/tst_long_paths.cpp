// A tree below a deep folder, beyond MAX_PATH (260 characters), as an unpacking makes it: found,
// judged, renamed and removed through plain paths like any other.
#include "check.h"
#include "support.h"

#include "platform/entry_removal.h"
#include "platform/file_tree.h"

#include <windows.h>

namespace {

const std::wstring kExtended = L"\\\\?\\";

// Makes each folder of path below folder, through the extended-length form.
bool makeFolders(const std::wstring &folder, const std::vector<std::wstring> &names, std::wstring *deepest)
{
    std::wstring path = folder;
    for (const std::wstring &name : names) {
        path += L"\\" + name;
        if (!CreateDirectoryW((kExtended + path).c_str(), nullptr))
            return false;
    }
    *deepest = path;
    return true;
}

bool makeFile(const std::wstring &path)
{
    const HANDLE file = CreateFileW((kExtended + path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_READONLY, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

bool present(const std::wstring &path)
{
    return GetFileAttributesW((kExtended + path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Removes a tree the way the runtime replacement does: entries listed, files and empty folders
// removed one by one, the read-only attribute cleared first.
bool removeTree(platform::FileTree &tree, const std::wstring &path)
{
    if (tree.kindOf(path) != platform::EntryKind::Directory) {
        platform::clearReadOnly(path);
        return tree.removeFile(path);
    }
    std::vector<platform::DirectoryEntry> entries;
    std::wstring error;
    if (!tree.listEntries(path, &entries, &error))
        return false;
    for (const platform::DirectoryEntry &entry : entries) {
        if (!removeTree(tree, path + L"\\" + entry.name))
            return false;
    }
    return tree.removeEmptyDirectory(path);
}

} // namespace

WINE_CASE(file_tree, tree_deeper_than_max_path)
{
    support::TemporaryFolder folder;
    const std::wstring top = folder.path() + L"\\runtime";
    std::wstring deepest;
    CHECK(makeFolders(folder.path(), {L"runtime", std::wstring(100, L'a'), std::wstring(100, L'b'), std::wstring(100, L'c')},
                      &deepest));
    const std::wstring file = deepest + L"\\java.exe";
    CHECK(file.size() > MAX_PATH);
    CHECK(makeFile(file));

    const auto tree = platform::createFileTree();
    CHECK(tree->kindOf(file) == platform::EntryKind::File);
    CHECK(platform::removalObstacle(file) == platform::RemovalObstacle::None);
    const std::wstring moved = deepest + L"\\java.old";
    CHECK_EQ(check::toUtf8(platform::renameEntry(file, moved)), std::string());
    CHECK(present(moved) && !present(file));

    CHECK(removeTree(*tree, top));
    CHECK(!present(top));
}
