/*
 * Checks the text of a program path in steps that rely on each other: length and drive prefix
 * first, then characters, then segments, and last the required ending. The first failed step
 * returns its reason, and no step touches the file system.
 */
#include "rules/firewall_target.h"

#include <algorithm>
#include <vector>

namespace rules {
namespace {

// The longest path the wide Win32 functions accept.
const std::size_t kMaximumLength = 32767;

// Folds A to Z only, so the result does not depend on the locale.
wchar_t asciiLower(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool endsWithIgnoringAsciiCase(const std::wstring &text, const std::wstring &ending)
{
    // The size test must come first: without it the iterator would be moved to before the start of
    // a shorter text.
    return text.size() >= ending.size()
           && std::equal(ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()),
                         [](wchar_t a, wchar_t b) { return asciiLower(a) == asciiLower(b); });
}

bool isDriveLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool isRefusedCharacter(wchar_t c)
{
    return c < 32 || std::wstring(L"/:*?\"<>|").find(c) != std::wstring::npos;
}

// Keeps empty parts so the caller can refuse them: a doubled or trailing backslash produces one,
// and empty text gives a single empty part.
std::vector<std::wstring> segments(const std::wstring &text)
{
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (std::size_t end = text.find(L'\\'); end != std::wstring::npos; end = text.find(L'\\', start)) {
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace

std::wstring firewallTargetProblem(const std::wstring &path)
{
    if (path.empty())
        return L"no program path";
    if (path.size() > kMaximumLength)
        return L"the path is longer than Windows allows";
    if (path.size() < 3 || !isDriveLetter(path[0]) || path[1] != L':' || path[2] != L'\\')
        return L"not an absolute path on a drive letter";
    // The drive's colon and backslash are cut off first, so any colon found in the rest is
    // refused.
    const std::wstring rest = path.substr(3);
    if (std::any_of(rest.begin(), rest.end(), isRefusedCharacter))
        return L"the path holds a character Windows refuses in a name";
    for (const std::wstring &segment : segments(rest)) {
        if (segment.empty() || segment == L"." || segment == L"..")
            return L"the path holds an empty, \".\" or \"..\" segment";
        if (segment.back() == L'.' || segment.back() == L' ')
            return L"a segment of the path ends in a dot or a blank";
    }
    // The ending starts with a backslash, so a folder named "mybootstrap" does not satisfy it.
    if (!endsWithIgnoringAsciiCase(path, kFirewallTargetEnding))
        return L"the path does not end in " + kFirewallTargetEnding;
    return std::wstring();
}

} // namespace rules
