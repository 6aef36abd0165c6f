#pragma once

#include <QString>

// Unpacks the runtime package. Stateless; safe to call from a worker thread.
class ZipHandler
{
public:
    // Extracts every entry of the archive below the target folder. Refuses (and writes nothing)
    // when an entry could land outside the folder. A failed extraction removes the target folder
    // again, so no half-unpacked tree can pass for a good one.
    static bool unzip(const QString &archivePath, const QString &targetFolder);
};
