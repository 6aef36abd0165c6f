#pragma once

#include "folder_replacement.h"

#include <QString>

// Unpacks the runtime package. Stateless; safe to call from a worker thread.
class ZipHandler
{
public:
    // Extracts every entry of the archive below the target folder. The archive is unpacked into a
    // new folder beside the target, which takes the target's place as a whole (FolderReplacement):
    // the target stays the whole old folder or becomes the whole new one, keeping what the old one
    // held beyond the package. Every entry is written whole (ArchiveExtraction) or the unpacking
    // fails with the file and the reason before anything is swapped. Refused, with nothing written:
    // entries that could land outside the folder, a target that is a link or no folder, and existing
    // entries of the target that are links or stand where the archive has the other kind of entry. The reason of a failure goes to
    // *problem when given; stepHook lets a test stop the run before one of its steps. While another
    // unpacking into the folder holds its lock, stopWaiting is asked whether to give up waiting.
    static bool unzip(const QString &archivePath, const QString &targetFolder, QString *problem = nullptr,
                      const FolderReplacement::StepHook &stepHook = {},
                      const FolderReplacement::StopCheck &stopWaiting = {});
};
