// The lock file of the runtime replacement under Wine: one handle holds it at a time, in this
// process or another; its end frees it for the next; its note is kept in the file; a folder at its
// path is not taken for it; the file stays.
#include "check.h"
#include "support.h"

#include "platform/file_lock.h"

#include <windows.h>

namespace {

using Attempt = platform::FileLock::Attempt;

constexpr int kChildTaken = 0;
constexpr int kChildHeld = 3;

std::string describe(Attempt attempt)
{
    const char *const names[] = {"taken", "held", "not a file", "failed"};
    return names[static_cast<int>(attempt)];
}

int tryLockChild(const std::vector<std::wstring> &arguments)
{
    std::wstring error;
    return platform::createFileLock(arguments.back())->tryLock(&error) == Attempt::Taken ? kChildTaken : kChildHeld;
}

const int g_tryLockMode = support::registerChildMode(L"--try-file-lock", tryLockChild);

} // namespace

WINE_CASE(file_lock, one_holder_at_a_time)
{
    support::TemporaryFolder folder;
    const std::wstring path = folder.path() + L"\\.bootstrap.lock";
    std::wstring error;
    auto first = platform::createFileLock(path);
    CHECK_EQ(describe(first->tryLock(&error)), describe(Attempt::Taken));
    CHECK_EQ(describe(platform::createFileLock(path)->tryLock(&error)), describe(Attempt::Held));
    CHECK_EQ(support::runSelf(L"--try-file-lock \"" + path + L"\""), kChildHeld);

    CHECK(first->writeNote("setting aside .previous-bootstrap-1\n"));
    std::string note;
    CHECK(first->readNote(&note));
    CHECK_EQ(note, std::string("setting aside .previous-bootstrap-1\n"));

    first.reset();
    CHECK(support::fileExists(path));
    CHECK_EQ(support::runSelf(L"--try-file-lock \"" + path + L"\""), kChildTaken);
    auto second = platform::createFileLock(path);
    CHECK_EQ(describe(second->tryLock(&error)), describe(Attempt::Taken));
    CHECK(second->readNote(&note));
    CHECK_EQ(note, std::string("setting aside .previous-bootstrap-1\n"));
}

WINE_CASE(file_lock, folder_at_its_path_is_not_a_file)
{
    support::TemporaryFolder folder;
    const std::wstring path = folder.path() + L"\\.bootstrap.lock";
    CHECK(CreateDirectoryW(path.c_str(), nullptr));
    std::wstring error;
    CHECK_EQ(describe(platform::createFileLock(path)->tryLock(&error)), describe(Attempt::NotAFile));
}
