#pragma once

#include <QString>

#include <thread>

// Started by the one-file setup, the program removes on a thread of its own what other starts of
// it left below its folder of runs: killed unpackings, copies of other releases, copies found
// incomplete. The setup file itself removes nothing: its only way to empty a folder descends into
// links and junctions, and it cannot tell them from folders. A link is removed itself, never
// entered; a folder in use cannot be renamed on Windows and is left to a later start. The window
// does not wait for it; the destructor does, so the work is done before the program ends.
class SetupRunsCleanup
{
public:
    // Nothing happens unless a setup file is named and the program runs from below its folder.
    SetupRunsCleanup(const QString &setupFile, const QString &programFolder);
    ~SetupRunsCleanup();
    SetupRunsCleanup(const SetupRunsCleanup &) = delete;
    SetupRunsCleanup &operator=(const SetupRunsCleanup &) = delete;

    // The work itself, on the calling thread.
    static void removeLeftovers(const QString &programFolder);

private:
    std::thread m_worker;
};
