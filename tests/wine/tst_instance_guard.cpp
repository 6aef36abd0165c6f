// The single-instance guard: a second holder, in this process or another, is refused; the name is
// the one the Qt shared-memory class gives the same key, so either build sees the other.
#include "check.h"
#include "support.h"

#include "platform/instance_guard.h"

#include <windows.h>

namespace {

const char *const kProductKey = "a1b2c3d4-e5f6-7890-1234-567890abcdef";
// "qipc_sharedmemory_" + the key's letters + the hex SHA-1 of the key.
const wchar_t *const kProductMappingName
    = L"qipc_sharedmemory_abcdefabcdef25b295fec2b36b4a02b0e419f23378616c4805cf";

constexpr int kChildAcquired = 0;
constexpr int kChildRefused = 3;

std::string uniqueKey(const char *purpose)
{
    return std::string("korvane-wine-") + purpose + "-" + std::to_string(GetCurrentProcessId());
}

int holdGuardChild(const std::vector<std::wstring> &arguments)
{
    const std::string key = check::toUtf8(arguments.back());
    return platform::createInstanceGuard(key)->acquire() ? kChildAcquired : kChildRefused;
}

const int g_holdGuardMode = support::registerChildMode(L"--hold-guard", holdGuardChild);

} // namespace

WINE_CASE(instance_guard, second_holder_in_this_process_is_refused)
{
    const std::string key = uniqueKey("same-process");
    auto first = platform::createInstanceGuard(key);
    auto second = platform::createInstanceGuard(key);
    CHECK(first->acquire());
    CHECK(!second->acquire());
    // The refused guard holds nothing: releasing the first frees the name for a third.
    first.reset();
    CHECK(platform::createInstanceGuard(key)->acquire());
}

WINE_CASE(instance_guard, second_holder_in_another_process_is_refused)
{
    const std::string key = uniqueKey("child");
    const std::wstring keyArgument = L"--hold-guard " + std::wstring(key.begin(), key.end());
    auto holder = platform::createInstanceGuard(key);
    CHECK(holder->acquire());
    CHECK_EQ(support::runSelf(keyArgument), kChildRefused);
    holder.reset();
    CHECK_EQ(support::runSelf(keyArgument), kChildAcquired);
}

WINE_CASE(instance_guard, other_keys_do_not_interfere)
{
    auto first = platform::createInstanceGuard(uniqueKey("one"));
    auto second = platform::createInstanceGuard(uniqueKey("two"));
    CHECK(first->acquire());
    CHECK(second->acquire());
}

WINE_CASE(instance_guard, mapping_carries_the_qt_shared_memory_name)
{
    CHECK(OpenFileMappingW(FILE_MAP_READ, FALSE, kProductMappingName) == nullptr);
    {
        auto guard = platform::createInstanceGuard(kProductKey);
        CHECK(guard->acquire());
        HANDLE seen = OpenFileMappingW(FILE_MAP_READ, FALSE, kProductMappingName);
        CHECK(seen != nullptr);
        CloseHandle(seen);
    }
    // A segment made under that name by another build blocks the guard just the same.
    HANDLE foreign = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 1, kProductMappingName);
    CHECK(foreign != nullptr);
    const bool acquired = platform::createInstanceGuard(kProductKey)->acquire();
    CloseHandle(foreign);
    CHECK(!acquired);
}
