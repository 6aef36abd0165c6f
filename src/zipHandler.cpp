#include "zipHandler.h"

#include "logger.h"
#include "rules/archive_entries.h"

#include <JlCompress.h>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <QDir>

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
QString refusal(const QString &archivePath)
{
    QVector<rules::ArchiveEntry> entries;
    if (!readEntries(archivePath, &entries))
        return QStringLiteral("its entries cannot be read");
    return rules::unsafeArchiveEntry(entries);
}

} // namespace

bool ZipHandler::unzip(const QString &archivePath, const QString &targetFolder)
{
    const QString refused = refusal(archivePath);
    if (!refused.isEmpty())
        LOG_ERROR("ZipHandler", QStringLiteral("Refusing to unzip ") + archivePath + QStringLiteral(": ") + refused);

    if (!refused.isEmpty() || JlCompress::extractDir(archivePath, targetFolder).isEmpty()) {
        LOG_ERROR("ZipHandler", QStringLiteral("Failed to unzip ") + archivePath + QStringLiteral(" to ") + targetFolder);
        QDir(targetFolder).removeRecursively();
        return false;
    }
    LOG_INFO("ZipHandler", QStringLiteral("Unzipped ") + archivePath + QStringLiteral(" to ") + targetFolder);
    return true;
}
