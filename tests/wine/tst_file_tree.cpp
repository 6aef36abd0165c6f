// The folder operations under Wine: kinds, the listing without hidden and system entries, and
// removal of files and empty folders. Wine 8 makes neither symbolic links nor junctions
// (CreateSymbolicLinkW does nothing, FSCTL_SET_REPARSE_POINT is not supported), so the link
// handling cannot be shown here: what can is the path a kind is read from, which names the entry
// itself whatever separators follow it.
#include "check.h"
#include "support.h"

#include "platform/file_tree.h"
#include "platform/win/file_tree_win.h"

#include <windows.h>

#include <algorithm>

namespace {

using platform::EntryKind;

std::string describeKind(EntryKind kind)
{
    const char *const names[] = {"missing", "file", "directory", "link", "other"};
    return names[static_cast<int>(kind)];
}

bool createFile(const std::wstring &path, DWORD attributes = FILE_ATTRIBUTE_NORMAL)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// "name:kind" of every listed entry, sorted, so the file system's order does not matter.
std::string listing(const std::vector<platform::DirectoryEntry> &entries)
{
    std::vector<std::string> items;
    for (const platform::DirectoryEntry &entry : entries)
        items.push_back(check::toUtf8(entry.name) + ":" + describeKind(entry.kind));
    std::sort(items.begin(), items.end());
    std::string text;
    for (const std::string &item : items)
        text += item + " ";
    return text;
}

} // namespace

WINE_CASE(file_tree, kinds_of_paths)
{
    support::TemporaryFolder folder;
    const auto tree = platform::createFileTree();
    CHECK(createFile(folder.path() + L"\\Korvane.exe"));
    CHECK_EQ(describeKind(tree->kindOf(folder.path())), describeKind(EntryKind::Directory));
    CHECK_EQ(describeKind(tree->kindOf(folder.path() + L"\\Korvane.exe")), describeKind(EntryKind::File));
    CHECK_EQ(describeKind(tree->kindOf(folder.path() + L"\\missing")), describeKind(EntryKind::Missing));
    // A folder named with separators after it is still the folder.
    for (const wchar_t *ending : {L"\\", L"/", L"\\/\\"}) {
        CHECK_EQ(describeKind(tree->kindOf(folder.path() + ending)), describeKind(EntryKind::Directory));
        CHECK_EQ(describeKind(tree->kindOf(folder.path() + L"\\missing" + ending)), describeKind(EntryKind::Missing));
    }
}

WINE_CASE(file_tree, kind_is_read_from_the_entry_itself)
{
    support::TemporaryFolder folder;
    const std::wstring link = folder.path() + L"\\link";
    struct Row {
        std::wstring given;
        std::wstring read;
    };
    const Row rows[] = {
        {link, link},
        {link + L"\\", link},
        {link + L"/", link},
        {link + L"\\\\/", link},
        {link + L"\\.", link},
        {link + L"\\.\\", link},
        {link + L"\\inner\\..\\", link},
        {folder.path() + L"/link/", link},
        {L"C:\\", L"C:\\"},
        {L"C:\\\\", L"C:\\"},
        {L"\\\\?\\C:\\", L"\\\\?\\C:\\"},
        {L"\\\\?\\C:\\Games\\link\\", L"\\\\?\\C:\\Games\\link"},
        {L"\\\\server\\share\\link\\", L"\\\\server\\share\\link"},
    };
    for (const Row &row : rows)
        CHECK_EQ(platform::entryPath(row.given), row.read);
}

WINE_CASE(file_tree, listing_leaves_out_hidden_and_system_entries)
{
    support::TemporaryFolder folder;
    const auto tree = platform::createFileTree();
    const std::wstring base = folder.path() + L"\\";
    CHECK(CreateDirectoryW((base + L"bootstrap").c_str(), nullptr));
    CHECK(createFile(base + L"Korvane.exe"));
    CHECK(createFile(base + L"\u0436\u0443\u0440\u043d\u0430\u043b.txt"));
    CHECK(createFile(base + L"hidden.dat", FILE_ATTRIBUTE_HIDDEN));
    CHECK(createFile(base + L"system.dat", FILE_ATTRIBUTE_SYSTEM));
    CHECK(CreateDirectoryW((base + L"hiddenFolder").c_str(), nullptr));
    CHECK(SetFileAttributesW((base + L"hiddenFolder").c_str(), FILE_ATTRIBUTE_HIDDEN));

    CHECK_EQ(listing(tree->listVisibleEntries(folder.path())),
             std::string("Korvane.exe:file bootstrap:directory \xd0\xb6\xd1\x83\xd1\x80\xd0\xbd\xd0\xb0\xd0\xbb.txt:file "));
    // Either separator at the end, or none, names the same folder.
    CHECK_EQ(listing(tree->listVisibleEntries(base)), listing(tree->listVisibleEntries(folder.path())));
    CHECK_EQ(listing(tree->listVisibleEntries(folder.path() + L"/")), listing(tree->listVisibleEntries(folder.path())));
    CHECK(tree->listVisibleEntries(base + L"missing").empty());
}

WINE_CASE(file_tree, files_and_empty_folders_are_removed)
{
    support::TemporaryFolder folder;
    const auto tree = platform::createFileTree();
    const std::wstring inner = folder.path() + L"\\bootstrap";
    CHECK(CreateDirectoryW(inner.c_str(), nullptr));
    CHECK(createFile(inner + L"\\java.exe"));
    CHECK(createFile(inner + L"\\desktop.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));

    CHECK(!tree->removeEmptyDirectory(inner));
    CHECK(tree->removeFile(inner + L"\\java.exe"));
    // The hidden file is still there: the folder is not empty.
    CHECK(tree->listVisibleEntries(inner).empty());
    CHECK(!tree->removeEmptyDirectory(inner));
    CHECK(DeleteFileW((inner + L"\\desktop.ini").c_str()));
    CHECK(tree->removeEmptyDirectory(inner));
    CHECK_EQ(describeKind(tree->kindOf(inner)), describeKind(EntryKind::Missing));
    CHECK(!tree->removeFile(inner + L"\\java.exe"));
}
