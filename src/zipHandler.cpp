#include "zipHandler.h"

#include "archive_extraction.h"
#include "file_work_pool.h"
#include "logger.h"
#include "rules/archive_entries.h"
#include "rules/paths.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <QFile>

namespace {

// The archive's entries with the targets of its links; nothing when the archive cannot be read.
bool readEntries(const QString &archivePath, QVector<rules::ArchiveEntry> *entries)
{
    QuaZip zip(archivePath);
    if (!zip.open(QuaZip::mdUnzip))
        return false;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            return false;
        rules::ArchiveEntry entry{info.name, info.isSymbolicLink(), QString()};
        if (entry.isLink) {
            QuaZipFile link(&zip);
            if (!link.open(QIODevice::ReadOnly))
                return false;
            entry.linkTarget = QFile::decodeName(link.readAll());
        }
        entries->append(entry);
    }
    return zip.getZipError() == UNZ_OK;
}

// Why the archive must not be unpacked; empty when it may.
QString archiveRefusal(const QString &archivePath)
{
    QVector<rules::ArchiveEntry> entries;
    if (!readEntries(archivePath, &entries))
        return QStringLiteral("its entries cannot be read");
    return rules::unsafeArchiveEntry(entries);
}

// Why unpacking failed, and whether it was refused (nothing written) or went wrong on the way.
struct Failure {
    QString reason; // empty: unpacked
    bool refused = false;
};

// Unpacks into a staging folder that then takes the target's place.
Failure unpackInPlace(const QString &archivePath, const QString &target, const FolderReplacement::StepHook &stepHook,
                      const FolderReplacement::StopCheck &stopWaiting)
{
    FolderReplacement replacement(target, stepHook, stopWaiting);
    QString reason = replacement.begin();
    if (reason.isEmpty() && !replacement.mayRun(FolderReplacement::Step::Fill))
        reason = QStringLiteral("the archive cannot be extracted");
    if (reason.isEmpty()) {
        ArchiveExtraction extraction(archivePath, replacement.stagingFolder());
        reason = extraction.run(fileWorkPool(), ArchiveExtraction::defaultWorkers());
        if (reason.isEmpty())
            LOG_INFO("ZipHandler", QStringLiteral("Unpacked %1 into %2 with %3 workers")
                                       .arg(archivePath, replacement.stagingFolder())
                                       .arg(extraction.workersUsed()));
    }
    // Nothing is swapped unless every entry was written whole: the old folder stays as it was.
    if (reason.isEmpty())
        reason = replacement.commit();
    return {reason, replacement.refused()};
}

} // namespace

bool ZipHandler::unzip(const QString &archivePath, const QString &targetFolder, QString *problem,
                       const FolderReplacement::StepHook &stepHook, const FolderReplacement::StopCheck &stopWaiting)
{
    Failure failure{archiveRefusal(archivePath), true};
    if (failure.reason.isEmpty())
        failure = unpackInPlace(archivePath, targetFolder, stepHook, stopWaiting);

    if (!failure.reason.isEmpty()) {
        LOG_ERROR("ZipHandler", (failure.refused ? QStringLiteral("Refusing to unzip ") : QStringLiteral("Could not unzip "))
                                    + archivePath + QStringLiteral(": ") + failure.reason);
        LOG_ERROR("ZipHandler", QStringLiteral("Failed to unzip ") + archivePath + QStringLiteral(" to ") + targetFolder);
        if (problem)
            *problem = failure.reason;
        return false;
    }
    LOG_INFO("ZipHandler", QStringLiteral("Unzipped ") + archivePath + QStringLiteral(" to ") + targetFolder);
    return true;
}
