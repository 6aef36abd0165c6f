#pragma once

#include <QMap>
#include <QString>

// What the folders of a replacement hold, read, compared, carried over and removed without ever
// following a link. Every folder is read whole or not at all: whoever acts on its entries must
// never take a part for the whole.
class FolderContents
{
public:
    // Why the new tree cannot take the old folder's place; empty when it can. A link in the old
    // folder where the new tree has an entry, or an entry of the other kind, may hold what the
    // user keeps there.
    static QString conflictRefusal(const QString &fresh, const QString &old);
    // Why some entry of the old folder could not be removed once it is set aside (naming the
    // program that holds it, where the system can tell); empty when all can.
    static QString removalRefusal(const QString &old);
    // Copies what the old folder holds beyond the new tree into it; its links are listed in
    // *links (their path below the folder, with where each is now) to be moved over later.
    // Empty on success, else why something cannot be kept.
    static QString carryOver(const QString &old, const QString &fresh, QMap<QString, QString> *links);
    // The other folder holds everything the folder does, content included.
    static bool coveredBy(const QString &folder, const QString &other);
    // Removes a tree without following any link in it; the first entry that stays is named in *failed.
    static bool removeTree(const QString &path, QString *failed);
};
