/*
 * Turns a test body into a registered function and gives it checks that leave the body on failure.
 * WINE_CASE hands the function to registerCase during static initialisation, and runCases later
 * calls it through the stored pointer. CHECK and CHECK_EQ report through recordFailure; describe
 * puts the compared values into words for that message.
 */
#pragma once

// A minimal check framework for the Windows test program: cases register themselves, run in
// registration order, and a case fails at its first failed check.
#include <cstdint>
#include <sstream>
#include <string>
#include <type_traits>

namespace check {

using CaseFunction = void (*)();

int registerCase(const char *group, const char *name, CaseFunction function);
void recordFailure(const char *file, int line, const std::string &message);
// Runs every case whose "group.name" starts with the filter (all when empty) and prints the summary.
int runCases(const std::string &filter);

std::string toUtf8(const std::wstring &text);

inline std::string describe(const std::string &value) { return '"' + value + '"'; }
inline std::string describe(const char *value) { return describe(std::string(value)); }
inline std::string describe(const std::wstring &value) { return describe(toUtf8(value)); }
inline std::string describe(const wchar_t *value) { return describe(std::wstring(value)); }
inline std::string describe(bool value) { return value ? "true" : "false"; }
template <typename T>
std::string describe(const T &value)
{
    std::ostringstream out;
    // The plus promotes narrow types, so a std::uint8_t of 65 prints as 65 and not as the letter
    // A.
    out << +value;
    // An int of 255 gives "255 (0xff)". Negative values are sign-extended to 64 bits: E_FAIL reads
    // "-2147467259 (0xffffffff80004005)".
    if constexpr (std::is_integral_v<T> && sizeof(T) >= 2)
        out << " (0x" << std::hex << static_cast<std::uint64_t>(value) << ")";
    return out.str();
}

} // namespace check

// WINE_CASE(a, b) declares a_b, registers it as "a.b" and ends with the head of its definition, so
// the braces after the macro become the body. The declaration has to come first because the
// initialiser takes the function's address.
#define WINE_CASE(group, name)                                                                     \
    static void group##_##name();                                                                  \
    static const int group##_##name##_registered = check::registerCase(#group, #name, group##_##name); \
    static void group##_##name()

// The return leaves only the function the check stands in, which must return void. After a failed
// check in a helper, the calling case goes on, though it is marked as failed.
#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            check::recordFailure(__FILE__, __LINE__, #condition);                                  \
            return;                                                                                \
        }                                                                                          \
    } while (false)

// Evaluates each expression once; the const references keep temporary results alive until the
// message is built.
#define CHECK_EQ(actual, expected)                                                                 \
    do {                                                                                           \
        const auto &check_actual = (actual);                                                       \
        const auto &check_expected = (expected);                                                   \
        if (!(check_actual == check_expected)) {                                                   \
            check::recordFailure(__FILE__, __LINE__,                                               \
                                 std::string(#actual " == " #expected ": got ")                    \
                                     + check::describe(check_actual) + ", expected "               \
                                     + check::describe(check_expected));                           \
            return;                                                                                \
        }                                                                                          \
    } while (false)
