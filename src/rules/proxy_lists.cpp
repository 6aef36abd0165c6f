#include "rules/proxy_lists.h"

#include <algorithm>
#include <cwctype>
#include <vector>

namespace rules {
namespace {

std::vector<std::wstring> entriesOf(const std::wstring &list)
{
    std::vector<std::wstring> entries;
    std::wstring current;
    for (const wchar_t c : list) {
        if (c == L';' || std::iswspace(c)) {
            if (!current.empty())
                entries.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty())
        entries.push_back(current);
    return entries;
}

std::wstring lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return wchar_t(std::towlower(c)); });
    return text;
}

// '*' matches any run of characters, everything else itself.
bool wildcardMatch(const wchar_t *pattern, const wchar_t *text)
{
    if (*pattern == L'\0')
        return *text == L'\0';
    if (*pattern == L'*')
        return wildcardMatch(pattern + 1, text) || (*text != L'\0' && wildcardMatch(pattern, text + 1));
    return *pattern == *text && wildcardMatch(pattern + 1, text + 1);
}

// "host:80" -> "host", "[::1]:80" -> "[::1]"; an IPv6 address without brackets stays whole.
std::wstring withoutPort(const std::wstring &pattern)
{
    const size_t colon = pattern.rfind(L':');
    if (colon == std::wstring::npos || colon + 1 == pattern.size())
        return pattern;
    const bool digits = std::all_of(pattern.begin() + long(colon) + 1, pattern.end(),
                                    [](wchar_t c) { return std::iswdigit(c) != 0; });
    const bool bracketed = pattern.front() == L'[' && pattern[colon - 1] == L']';
    const bool plainHost = pattern.find(L':') == colon;
    return digits && (bracketed || plainHost) ? pattern.substr(0, colon) : pattern;
}

} // namespace

std::wstring proxyForScheme(const std::wstring &list, const std::wstring &scheme)
{
    std::wstring forScheme, forAll, socks;
    const std::wstring wanted = lower(scheme);
    for (const std::wstring &entry : entriesOf(list)) {
        const size_t equals = entry.find(L'=');
        if (equals == std::wstring::npos) {
            if (forAll.empty())
                forAll = entry;
            continue;
        }
        const std::wstring entryScheme = lower(entry.substr(0, equals));
        const std::wstring proxy = entry.substr(equals + 1);
        if (proxy.empty())
            continue;
        if (entryScheme == wanted && forScheme.empty())
            forScheme = proxy;
        else if (entryScheme == L"socks" && socks.empty())
            socks = L"socks4://" + proxy;
    }
    if (!forScheme.empty())
        return forScheme;
    return forAll.empty() ? socks : forAll;
}

bool bypassesProxy(const std::wstring &bypassList, const std::wstring &scheme, const std::wstring &host)
{
    const std::wstring wantedHost = lower(host);
    const std::wstring wantedScheme = lower(scheme);
    for (std::wstring pattern : entriesOf(bypassList)) {
        pattern = lower(pattern);
        if (pattern == L"<local>") {
            if (!wantedHost.empty() && wantedHost.find(L'.') == std::wstring::npos
                && wantedHost.find(L':') == std::wstring::npos)
                return true;
            continue;
        }
        const size_t separator = pattern.find(L"://");
        if (separator != std::wstring::npos) {
            if (pattern.substr(0, separator) != wantedScheme)
                continue;
            pattern = pattern.substr(separator + 3);
        }
        pattern = withoutPort(pattern);
        if (!pattern.empty() && wildcardMatch(pattern.c_str(), wantedHost.c_str()))
            return true;
    }
    return false;
}

} // namespace rules
