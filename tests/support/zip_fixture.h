#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

// One entry of a zip archive made by a test: a file with its content, or a symbolic link whose
// content is its target. Names are stored exactly as given, hostile ones included.
struct ZipFixtureEntry {
    QString name;
    QByteArray content;
    bool isLink = false;
    bool readOnly = false; // stored with mode 0444
};

// Writes the archive; false when it cannot be written.
bool writeZip(const QString &path, const QVector<ZipFixtureEntry> &entries);

// The files below a folder, by their path inside it, with their content.
QMap<QString, QByteArray> contentOf(const QString &folder);
// The files an archive made of these entries holds, by their path, with their content.
QMap<QString, QByteArray> contentOf(const QVector<ZipFixtureEntry> &entries);
