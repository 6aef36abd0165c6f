#pragma once

#include <QString>
#include <QVector>

namespace rules {

// One entry of a zip archive as its central directory describes it.
struct ArchiveEntry {
    QString name;        // the stored path, as the archive library decodes it
    bool isLink = false; // a symbolic link; its target is the entry's content
    QString linkTarget;
};

// Why unpacking these entries into a folder could write outside it; empty when every entry stays
// inside. Refused: names that are empty, absolute, carry a drive or stream colon, or climb with
// ".." (with "/" or "\" as separator, since Windows honours both); links whose target is absolute
// or resolves outside the folder or through another link; entries stored below a link.
QString unsafeArchiveEntry(const QVector<ArchiveEntry> &entries);

} // namespace rules
