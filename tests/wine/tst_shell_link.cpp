// Shortcut files through the shell's link object in Wine: written, read back through IShellLinkW,
// overwritten, refused when the path does not fit, and COM left as the thread had it.
#include "check.h"
#include "support.h"

#include "platform/shell_link.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <thread>

namespace {

using platform::ShellLinkResult;

std::string describeResult(ShellLinkResult result)
{
    return std::to_string(static_cast<int>(result));
}

bool createFile(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

// The target stored in a shortcut file as IShellLinkW gives it back: GetPath, and the path of the
// item list (the link's Unicode form of the target). Read through a COM set-up of its own.
struct StoredTarget {
    std::wstring path;
    std::wstring itemListPath;
    std::wstring workingFolder;
};

StoredTarget storedTarget(const std::wstring &shortcutPath)
{
    StoredTarget stored;
    std::thread reader([&] {
        if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
            return;
        IShellLinkW *link = nullptr;
        IPersistFile *file = nullptr;
        if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                       reinterpret_cast<void **>(&link)))
            && SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))
            && SUCCEEDED(file->Load(shortcutPath.c_str(), STGM_READ))) {
            wchar_t buffer[MAX_PATH] = {};
            if (SUCCEEDED(link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH)))
                stored.path = buffer;
            wchar_t folder[MAX_PATH] = {};
            if (SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH)))
                stored.workingFolder = folder;
            PIDLIST_ABSOLUTE items = nullptr;
            if (SUCCEEDED(link->GetIDList(&items)) && items) {
                wchar_t fromItems[MAX_PATH] = {};
                if (SHGetPathFromIDListW(items, fromItems))
                    stored.itemListPath = fromItems;
                CoTaskMemFree(items);
            }
        }
        if (file)
            file->Release();
        if (link)
            link->Release();
        CoUninitialize();
    });
    reader.join();
    return stored;
}

std::wstring shortcutTarget(const std::wstring &shortcutPath)
{
    const StoredTarget stored = storedTarget(shortcutPath);
    return stored.path == stored.itemListPath ? stored.path : L"<differs: " + stored.path + L" | " + stored.itemListPath + L">";
}

std::wstring workingFolderOf(const std::wstring &target)
{
    return target.substr(0, target.rfind(L'\\'));
}

// On a thread of its own: COM set up as given (or not at all), the shortcut written, and the COM
// state seen right after the call.
struct ThreadOutcome {
    ShellLinkResult result = ShellLinkResult::ComInitFailed;
    support::ComState before = support::ComState::Unknown;
    support::ComState after = support::ComState::Unknown;
    // After the thread ended its own initialisation: "not initialised" unless a count was left over.
    support::ComState afterOwnEnd = support::ComState::Unknown;
};

ThreadOutcome createOnThread(const std::wstring &shortcutPath, const std::wstring &target, int initFlags)
{
    ThreadOutcome outcome;
    std::thread worker([&] {
        const bool initialised = initFlags >= 0 && SUCCEEDED(CoInitializeEx(nullptr, static_cast<DWORD>(initFlags)));
        outcome.before = support::comState();
        outcome.result = platform::createShellLink(shortcutPath, target, workingFolderOf(target));
        outcome.after = support::comState();
        if (initialised)
            CoUninitialize();
        outcome.afterOwnEnd = support::comState();
    });
    worker.join();
    return outcome;
}

constexpr int kNoCom = -1;

} // namespace

WINE_CASE(shell_link, written_and_target_reads_back)
{
    support::TemporaryFolder folder;
    // A folder name with a blank and Cyrillic letters, as user folders have.
    const std::wstring installFolder = folder.path() + L"\\\u0418\u0433\u0440\u044b Korvane";
    CHECK(CreateDirectoryW(installFolder.c_str(), nullptr));
    const std::wstring target = installFolder + L"\\Korvane.exe";
    CHECK(createFile(target));
    const std::wstring shortcut = folder.path() + L"\\Korvane.lnk";

    const ThreadOutcome outcome = createOnThread(shortcut, target, kNoCom);
    CHECK_EQ(describeResult(outcome.result), describeResult(ShellLinkResult::Saved));
    CHECK(support::fileExists(shortcut));
    // The item list carries the target in full. Wine answers GetPath from the link's ANSI path,
    // where letters outside the code page read as "?": only the item list can show them here.
    CHECK_EQ(storedTarget(shortcut).itemListPath, target);
    // The launcher starts in its own folder, whatever folder the shortcut is opened from.
    CHECK_EQ(storedTarget(shortcut).workingFolder, installFolder);

    const std::wstring plainTarget = folder.path() + L"\\Korvane.exe";
    CHECK(createFile(plainTarget));
    CHECK_EQ(describeResult(createOnThread(shortcut, plainTarget, kNoCom).result),
             describeResult(ShellLinkResult::Saved));
    CHECK_EQ(shortcutTarget(shortcut), plainTarget);
}

WINE_CASE(shell_link, existing_file_is_overwritten)
{
    support::TemporaryFolder folder;
    const std::wstring first = folder.path() + L"\\Old.exe";
    const std::wstring second = folder.path() + L"\\Korvane.exe";
    CHECK(createFile(first));
    CHECK(createFile(second));
    const std::wstring shortcut = folder.path() + L"\\Korvane.lnk";

    CHECK_EQ(describeResult(createOnThread(shortcut, first, kNoCom).result), describeResult(ShellLinkResult::Saved));
    CHECK_EQ(shortcutTarget(shortcut), first);
    CHECK_EQ(describeResult(createOnThread(shortcut, second, kNoCom).result), describeResult(ShellLinkResult::Saved));
    CHECK_EQ(shortcutTarget(shortcut), second);
}

WINE_CASE(shell_link, path_of_259_units_fits_and_260_is_refused)
{
    support::TemporaryFolder folder;
    const std::wstring target = folder.path() + L"\\Korvane.exe";
    CHECK(createFile(target));
    // Fill the file name so the whole path has the wanted length.
    const auto pathOfLength = [&](size_t length) {
        const std::wstring head = folder.path() + L"\\";
        const std::wstring tail = L".lnk";
        return head + std::wstring(length - head.size() - tail.size(), L'k') + tail;
    };
    const std::wstring fits = pathOfLength(platform::kMaxShortcutPathLength);
    const std::wstring tooLong = pathOfLength(platform::kMaxShortcutPathLength + 1);
    CHECK_EQ(fits.size(), size_t(259));

    CHECK_EQ(describeResult(createOnThread(fits, target, kNoCom).result), describeResult(ShellLinkResult::Saved));
    CHECK_EQ(shortcutTarget(fits), target);

    const ThreadOutcome refused = createOnThread(tooLong, target, kNoCom);
    CHECK_EQ(describeResult(refused.result), describeResult(ShellLinkResult::PathTooLong));
    // Refused before COM was touched, and no file under the full name or a cut-off one.
    CHECK_EQ(support::describe(refused.after), support::describe(support::ComState::NotInitialised));
    CHECK(!support::fileExists(tooLong));
    CHECK(!support::fileExists(tooLong.substr(0, MAX_PATH - 1)));
}

WINE_CASE(shell_link, com_of_the_thread_is_left_as_it_was)
{
    support::TemporaryFolder folder;
    const std::wstring target = folder.path() + L"\\Korvane.exe";
    CHECK(createFile(target));

    struct Row {
        const char *name;
        int initFlags;
        support::ComState expected;
    };
    const Row rows[] = {
        {"no COM: initialised and ended by the call", kNoCom, support::ComState::NotInitialised},
        {"single-threaded already: still so", COINIT_APARTMENTTHREADED, support::ComState::SingleThreaded},
        {"multi-threaded already (another mode): still works and stays", COINIT_MULTITHREADED,
         support::ComState::MultiThreaded},
    };
    int index = 0;
    for (const Row &row : rows) {
        const std::wstring shortcut = folder.path() + L"\\Korvane" + std::to_wstring(++index) + L".lnk";
        const ThreadOutcome outcome = createOnThread(shortcut, target, row.initFlags);
        std::printf("    row: %s\n", row.name);
        CHECK_EQ(support::describe(outcome.before), support::describe(row.expected));
        CHECK_EQ(describeResult(outcome.result), describeResult(ShellLinkResult::Saved));
        CHECK_EQ(support::describe(outcome.after), support::describe(row.expected));
        CHECK_EQ(support::describe(outcome.afterOwnEnd), support::describe(support::ComState::NotInitialised));
        CHECK_EQ(shortcutTarget(shortcut), target);
    }
}
