#pragma once

#include <QString>

// Unpacks the runtime package. Stateless; safe to call from a worker thread.
class ZipHandler
{
public:
    // Extracts every entry of the archive below the target folder. The archive is unpacked into a
    // new folder of its own next to the target and moved into place only when the whole of it
    // unpacked; a failure removes only that folder. Refused, with nothing written: entries that
    // could land outside the folder, a target that is a link or no folder, and existing entries
    // of the target that are links or stand where the archive has the other kind of entry (what
    // was there is never written through or taken away, apart from files the archive replaces).
    // The reason of a failure goes to *problem when given.
    static bool unzip(const QString &archivePath, const QString &targetFolder, QString *problem = nullptr);
};
