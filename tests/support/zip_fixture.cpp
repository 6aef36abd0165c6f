/*
 * Writes zip archives from a list of entries and reduces both an unpacked folder and such a list
 * to maps from path to content, so that a test can compare the two directly.
 */
#include "zip_fixture.h"

#include "isolated_user.h"

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <QDir>
#include <QFileInfo>

bool writeZip(const QString &path, const QVector<ZipFixtureEntry> &entries)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    for (const ZipFixtureEntry &entry : entries) {
        QuaZipNewInfo info(entry.name);
        // Unix mode in the high half of the external attributes: a link, or a readable file.
        info.externalAttr = (entry.isLink ? 0120777u : entry.readOnly ? 0100444u : 0100644u) << 16;
        // The entry takes its name and mode from info, and a short write counts as a failure just
        // like a refused open.
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, info) || file.write(entry.content) != entry.content.size())
            return false;
        file.close();
        if (file.getZipError() != UNZ_OK)
            return false;
    }
    // Closing writes the archive's central directory, so success can only be judged afterwards.
    zip.close();
    return zip.getZipError() == UNZ_OK;
}

QMap<QString, QByteArray> contentOf(const QString &folder)
{
    QMap<QString, QByteArray> relative;
    const QMap<QString, QByteArray> files = snapshotFolder(folder);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        relative.insert(QDir(folder).relativeFilePath(it.key()), it.value());
    return relative;
}

QMap<QString, QByteArray> contentOf(const QVector<ZipFixtureEntry> &entries)
{
    QMap<QString, QByteArray> files;
    // Inserting replaces an earlier value, so of two entries named "lib/twice" the later content
    // remains. A link appears with its target as content.
    for (const ZipFixtureEntry &entry : entries)
        files.insert(entry.name, entry.content);
    return files;
}
