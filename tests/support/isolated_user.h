#pragma once

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// Whole content of a file as UTF-8 text; empty when it cannot be read.
QString readTextFile(const QString &path);
// Writes a file, creating its folder first; by default a one-byte placeholder.
bool writeFile(const QString &path, const QByteArray &content = "x");
// Every file below a folder with its content, to show that a run left the folder exactly as it was.
QMap<QString, QByteArray> snapshotFolder(const QString &folder);

// Points this process's own user folders (temporary, home, configuration, data) at new folders
// below root, for the engines a test makes inside its own process.
void useUserFoldersBelow(const QTemporaryDir &root);

// Reads a log file line by line as it grows: each call returns the lines added since the last
// one, without their "[HH:mm:ss.zzz] " time stamp.
class LogTail
{
public:
    LogTail() = default;
    explicit LogTail(QString path) : m_path(std::move(path)) {}
    QStringList newMessages();

private:
    QString m_path;
    int m_linesSeen = 0;
};

// A user of its own for runs of the built programs: home, temporary, data, configuration, cache,
// runtime and working folders inside one temporary folder, so every run has its own log, records
// store, rule store and single-instance guard.
class IsolatedUser
{
public:
    IsolatedUser();

    QString path(const QString &relative) const { return m_root.filePath(relative); }
    QString tmp() const { return path(QStringLiteral("tmp")); }
    QString data() const { return path(QStringLiteral("data")); }
    QString config() const { return path(QStringLiteral("config")); }
    QString logFolder() const { return tmp() + QStringLiteral("/.korvane-installer/logs"); }
    QString log() const { return readTextFile(logFolder() + QStringLiteral("/korvane.debug.log")); }

    // A process set up to run as this user (environment and working folder), not yet started.
    std::unique_ptr<QProcess> process(const QMap<QString, QString> &extraEnvironment = {}) const;
    std::unique_ptr<QProcess> start(const QString &program, const QStringList &arguments,
                                    const QMap<QString, QString> &extraEnvironment = {}) const;
    // The same as the unprivileged user "nobody" (setpriv), who is given this user's folders first:
    // the super-user reads and removes whatever permissions say. The folders above them must let
    // everyone pass, and the program and its files be readable by everyone.
    std::unique_ptr<QProcess> startUnprivileged(const QString &program, const QStringList &arguments,
                                                const QMap<QString, QString> &extraEnvironment = {}) const;
    // Hands a tree to the unprivileged user.
    static bool giveToUnprivileged(const QString &path);

private:
    QTemporaryDir m_root;
};
