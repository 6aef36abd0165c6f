#include "isolated_user.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

QString readTextFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

void useUserFoldersBelow(const QTemporaryDir &root)
{
    for (const char *variable : {"TMPDIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
        const QString folder = root.filePath(QString::fromLatin1(variable).toLower());
        QDir().mkpath(folder);
        qputenv(variable, QFile::encodeName(folder));
    }
}

QMap<QString, QByteArray> snapshotFolder(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // Opening a named pipe would wait for a writer: such an entry is recorded by its kind.
        if (!it.fileInfo().isFile() && !it.fileInfo().isSymLink()) {
            files.insert(it.filePath(), QByteArrayLiteral("<special entry>"));
            continue;
        }
        file.open(QIODevice::ReadOnly);
        files.insert(it.filePath(), file.readAll());
    }
    return files;
}

QStringList LogTail::newMessages()
{
    const QStringList lines = readTextFile(m_path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList messages;
    for (const QString &line : lines.mid(m_linesSeen))
        messages << line.mid(15);
    m_linesSeen = lines.size();
    return messages;
}

IsolatedUser::IsolatedUser()
{
    for (const char *folder : {"home", "tmp", "data", "config", "cache", "runtime", "cwd"})
        QDir().mkpath(path(QLatin1String(folder)));
    QFile::setPermissions(path(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

std::unique_ptr<QProcess> IsolatedUser::process(const QMap<QString, QString> &extraEnvironment) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    environment.insert(QStringLiteral("TMPDIR"), tmp());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    environment.remove(QStringLiteral("KORVANE_SIMULATE_WINDOWS"));
    for (auto it = extraEnvironment.cbegin(); it != extraEnvironment.cend(); ++it)
        environment.insert(it.key(), it.value());

    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setWorkingDirectory(path(QStringLiteral("cwd")));
    return process;
}

std::unique_ptr<QProcess> IsolatedUser::start(const QString &program, const QStringList &arguments,
                                              const QMap<QString, QString> &extraEnvironment) const
{
    std::unique_ptr<QProcess> started = process(extraEnvironment);
    started->start(program, arguments);
    started->waitForStarted();
    return started;
}

bool IsolatedUser::giveToUnprivileged(const QString &path)
{
    return QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), path}) == 0;
}

std::unique_ptr<QProcess> IsolatedUser::startUnprivileged(const QString &program, const QStringList &arguments,
                                                          const QMap<QString, QString> &extraEnvironment) const
{
    giveToUnprivileged(m_root.path());
    std::unique_ptr<QProcess> started = process(extraEnvironment);
    started->start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                                          QStringLiteral("--clear-groups"), QStringLiteral("--"), program}
                                                  + arguments);
    started->waitForStarted();
    return started;
}
