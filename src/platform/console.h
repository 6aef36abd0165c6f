#pragma once

// Qt-free: the Windows implementation is built with plain Win32 and standard types.
#include <string>

namespace platform {

// Whose console a windowless run borrows when its streams were not redirected: the process that
// started it (a command prompt), or, when that is the one-file setup (a program without a console
// of its own, which waits for this one), the process that started the setup.
enum class ConsoleOwner { Parent, ParentOfParent };

// A windowless run writes what was asked for (the usage) to the standard output stream and its
// progress, outcomes and errors to the standard error stream. A Windows GUI program has neither of
// its own: each stream that was not redirected goes to the console of `owner`, which this attaches
// to; elsewhere the streams are there already and nothing happens. Call once, before writing.
void useStartingConsole(ConsoleOwner owner);

// Whether there is a standard output stream to write to now (else the text goes into a box).
bool hasOutputStream();

// Write one line to that stream so that every character arrives: on a Windows console through the
// wide console calls (whatever the code page), to a file or pipe as UTF-8. Nothing when there is no
// such stream.
void writeOutputLine(const std::wstring &line);
void writeErrorLine(const std::wstring &line);

} // namespace platform
