#include "logger.h"

#include <QDir>
#include <QStandardPaths>
#include <QTime>
#include <QtDebug>

namespace {
const QString kLogFileName = QStringLiteral("korvane.debug.log");
const int kKeptRuns = 5;
}

Logger &Logger::instance(bool enabled)
{
    static Logger logger(enabled);
    return logger;
}

QString Logger::logFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation)
           + QStringLiteral("/.korvane-installer/logs");
}

QString Logger::currentLogPath()
{
    return logFolderPath() + QLatin1Char('/') + kLogFileName;
}

Logger::Logger(bool enabled)
    : m_disabled(!enabled)
    , m_stream(&m_file)
{
    if (m_disabled)
        return;

    const QString folder = logFolderPath();
    QDir().mkpath(folder);
    rotate(folder, kLogFileName);

    m_file.setFileName(currentLogPath());
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qWarning().noquote() << "Failed to open log file:"
                             << QStringLiteral("\"%1\"").arg(m_file.fileName());
        m_disabled = true;
    }
    m_stream.setCodec("UTF-8");
}

Logger::~Logger()
{
    closeFile();
}

void Logger::closeFile()
{
    QMutexLocker lock(&m_mutex);
    if (m_file.isOpen()) {
        m_stream.flush();
        m_file.close();
    }
}

// Shifts korvane.N.debug.log up by one, dropping number 5, then makes the current log number 1.
// Failures are ignored: a file that cannot move stays where it is.
void Logger::rotate(const QString &folder, const QString &fileName)
{
    const int dot = fileName.indexOf(QLatin1Char('.'));
    const QString base = fileName.left(dot);
    const QString extension = fileName.mid(dot);
    const auto numbered = [&](int n) {
        return QStringLiteral("%1/%2.%3%4").arg(folder, base, QString::number(n), extension);
    };

    QFile::remove(numbered(kKeptRuns));
    for (int n = kKeptRuns - 1; n >= 1; --n) {
        if (QFile::exists(numbered(n)))
            QFile::rename(numbered(n), numbered(n + 1));
    }
    const QString current = QStringLiteral("%1/%2%3").arg(folder, base, extension);
    if (QFile::exists(current))
        QFile::rename(current, QStringLiteral("%1/%2.1%3").arg(folder, base, extension));
}

QString Logger::levelWord(int level)
{
    switch (level) {
    case Debug: return QStringLiteral("DEBUG");
    case Info: return QStringLiteral("INFO");
    case Warn: return QStringLiteral("WARN");
    case Error: return QStringLiteral("ERROR");
    default: return QStringLiteral("LOG");
    }
}

void Logger::log(Level level, const QString &category, const QString &message)
{
    QMutexLocker locker(&m_mutex);
    if (!m_file.isOpen())
        return;

    m_stream << '[' << QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) << "] "
             << '[' << levelWord(level).leftJustified(5, QLatin1Char(' '), true) << "] "
             << '[' << category << "] " << message << '\n';
    m_stream.flush();
}

void Logger::logDebug(const QString &loggerName, const QString &message)
{
    log(Debug, loggerName, message);
}

void Logger::logInfo(const QString &loggerName, const QString &message)
{
    log(Info, loggerName, message);
}

void Logger::logWarning(const QString &loggerName, const QString &message)
{
    log(Warn, loggerName, message);
}

void Logger::logError(const QString &loggerName, const QString &message)
{
    log(Error, loggerName, message);
}
