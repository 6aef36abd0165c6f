#include "zipHandler.h"

#include "logger.h"
#include "rules/archive_entries.h"
#include "rules/paths.h"

#include <JlCompress.h>
#include <quazip.h>
#include <quazipfile.h>
#include <quazipfileinfo.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

const QString kStagingPrefix = QStringLiteral(".unpacking-");
const int kStagingNameAttempts = 16;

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

// A link of any kind (symbolic link, junction), judged by the entry itself, never its target.
bool isLink(const QFileInfo &entry)
{
    return entry.isSymbolicLink() || entry.isJunction();
}

// Something is there, a dangling link included.
bool isPresent(const QFileInfo &entry)
{
    return entry.exists() || isLink(entry);
}

bool isRealFolder(const QFileInfo &entry)
{
    return entry.isDir() && !isLink(entry);
}

QFileInfoList entriesOf(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
}

QString shown(const QString &path)
{
    return rules::toNativeSeparators(QDir::cleanPath(path));
}

// Why the target folder cannot take an unpacked archive at all; empty when it can.
QString targetRefusal(const QFileInfo &target)
{
    if (isLink(target))
        return QStringLiteral("%1 is a link; nothing is unpacked through a link").arg(shown(target.filePath()));
    if (isPresent(target) && !target.isDir())
        return QStringLiteral("%1 is in the way: it is not a folder").arg(shown(target.filePath()));
    return {};
}

// Why the unpacked tree cannot be merged into the existing folder; empty when it can. Checked
// whole before anything moves, so a refusal leaves the folder as it was.
QString mergeRefusal(const QString &unpacked, const QString &existing)
{
    const QFileInfoList entries = entriesOf(unpacked);
    for (const QFileInfo &entry : entries) {
        const QFileInfo there(existing + QLatin1Char('/') + entry.fileName());
        if (!isPresent(there))
            continue;
        if (isLink(there))
            return QStringLiteral("%1 is a link; nothing is unpacked through a link").arg(shown(there.filePath()));
        if (isRealFolder(entry) != there.isDir())
            return QStringLiteral("%1 is in the way of the package's %2")
                .arg(shown(there.filePath()), isRealFolder(entry) ? QStringLiteral("folder") : QStringLiteral("file"));
        if (isRealFolder(entry)) {
            const QString refusal = mergeRefusal(entry.filePath(), there.filePath());
            if (!refusal.isEmpty())
                return refusal;
        }
    }
    return {};
}

// Moves the unpacked entries into the existing folder: new entries and folders as a whole, files
// in place of the files of the same name; whatever else the folder holds stays.
QString merge(const QString &unpacked, const QString &existing)
{
    const QFileInfoList entries = entriesOf(unpacked);
    for (const QFileInfo &entry : entries) {
        const QString there = existing + QLatin1Char('/') + entry.fileName();
        const QFileInfo thereInfo(there);
        if (isRealFolder(entry) && isRealFolder(thereInfo)) {
            const QString problem = merge(entry.filePath(), there);
            if (!problem.isEmpty())
                return problem;
            continue;
        }
        if (isPresent(thereInfo) && !QFile::remove(there))
            return QStringLiteral("%1 cannot be replaced").arg(shown(there));
        if (!QDir().rename(entry.filePath(), there))
            return QStringLiteral("%1 cannot be moved to %2").arg(shown(entry.filePath()), shown(there));
    }
    return {};
}

// The name of a folder of an unpacking into targetName, up to its random part.
QString stagingNameStart(const QString &targetName)
{
    return kStagingPrefix + targetName + QLatin1Char('-');
}

// An unpacking that was stopped (the process killed, the machine switched off) leaves its folder
// beside the target. Only real folders named as this installer names them go; a link of that name
// is left as it is, and so is what it points to.
void removeInterruptedStagingFolders(const QString &parent, const QString &targetName)
{
    const QRegularExpression ownName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(stagingNameStart(targetName)) + QStringLiteral("[0-9a-f]{1,8}")));
    const QFileInfoList entries = entriesOf(parent);
    for (const QFileInfo &entry : entries) {
        if (!isRealFolder(entry) || !ownName.match(entry.fileName()).hasMatch())
            continue;
        if (QDir(entry.filePath()).removeRecursively())
            LOG_INFO("ZipHandler", QStringLiteral("Removed %1, left by an interrupted unpacking").arg(shown(entry.filePath())));
        else
            LOG_WARN("ZipHandler", QStringLiteral("Could not remove %1, left by an interrupted unpacking").arg(shown(entry.filePath())));
    }
}

// A new, empty folder of this run next to the target; empty when none can be made.
QString createStagingFolder(const QString &parent, const QString &targetName)
{
    const QDir folder(parent);
    for (int attempt = 0; attempt < kStagingNameAttempts; ++attempt) {
        // mkdir fails on anything already there, so a folder it makes is this run's own.
        const QString name
            = stagingNameStart(targetName) + QString::number(QRandomGenerator::global()->generate(), 16);
        if (folder.mkdir(name))
            return folder.filePath(name);
    }
    return {};
}

// Why unpacking failed, and whether it was refused (nothing written) or went wrong on the way.
struct Failure {
    QString reason; // empty: unpacked
    bool refused = false;
};

// Unpacks into a folder of this run and moves the result into place.
Failure unpackInPlace(const QString &archivePath, const QFileInfo &target)
{
    const QString parent = target.absolutePath();
    if (!QDir().mkpath(parent))
        return {QStringLiteral("the folder %1 cannot be created").arg(shown(parent))};
    removeInterruptedStagingFolders(parent, target.fileName());
    const QString staging = createStagingFolder(parent, target.fileName());
    if (staging.isEmpty())
        return {QStringLiteral("no folder can be created in %1").arg(shown(parent))};

    Failure failure;
    if (JlCompress::extractDir(archivePath, staging).isEmpty()) {
        failure.reason = QStringLiteral("the archive cannot be extracted");
    } else if (!isPresent(target)) {
        if (!QDir().rename(staging, target.filePath()))
            failure.reason = QStringLiteral("%1 cannot be moved to %2").arg(shown(staging), shown(target.filePath()));
    } else {
        failure = {mergeRefusal(staging, target.filePath()), true};
        if (failure.reason.isEmpty())
            failure = {merge(staging, target.filePath()), false};
    }
    // Whatever is left of this run's folder; removeRecursively takes links, not what they point to.
    if (QFileInfo::exists(staging))
        QDir(staging).removeRecursively();
    return failure;
}

} // namespace

bool ZipHandler::unzip(const QString &archivePath, const QString &targetFolder, QString *problem)
{
    const QFileInfo target(targetFolder);
    Failure failure{archiveRefusal(archivePath), true};
    if (failure.reason.isEmpty())
        failure.reason = targetRefusal(target);
    if (failure.reason.isEmpty())
        failure = unpackInPlace(archivePath, target);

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
