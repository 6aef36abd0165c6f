#pragma once

#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTextStream>

// The one process-wide logger. Lines go to a single file below the user's temporary folder,
// which is rotated (five earlier runs kept) when the logger comes into being.
class Logger : public QObject
{
    Q_OBJECT
public:
    enum Level { Debug = 0, Info = 1, Warn = 2, Error = 3 };
    Q_ENUM(Level)

    // Created on the first call with that call's flag; later calls ignore it.
    static Logger &instance(bool enabled);

    bool isDisabled() const { return m_disabled; }
    void log(Level level, const QString &category, const QString &message);

    Q_INVOKABLE void logDebug(const QString &loggerName, const QString &message);
    Q_INVOKABLE void logInfo(const QString &loggerName, const QString &message);
    Q_INVOKABLE void logWarning(const QString &loggerName, const QString &message);
    Q_INVOKABLE void logError(const QString &loggerName, const QString &message);

    // "DEBUG", "INFO", "WARN", "ERROR", or "LOG" for a value outside the enumeration.
    static QString levelWord(int level);
    // Flushes and closes the file; later lines are dropped. For handing the log to another copy.
    void closeFile();

    static QString logFolderPath();
    static QString currentLogPath();

    ~Logger() override;

private:
    explicit Logger(bool enabled);
    static void rotate(const QString &folder, const QString &fileName);

    bool m_disabled;
    QFile m_file;
    QTextStream m_stream;
    QMutex m_mutex;
};

// The message expression is evaluated only while logging is on.
#define KORVANE_LOG_AT(level, category, message)                                                 \
    do {                                                                                         \
        if (!Logger::instance(true).isDisabled())                                                \
            Logger::instance(true).log((level), QString(category), QString(message));            \
    } while (false)

#define LOG_INFO(category, message) KORVANE_LOG_AT(Logger::Info, category, message)
#define LOG_WARN(category, message) KORVANE_LOG_AT(Logger::Warn, category, message)
#define LOG_ERROR(category, message) KORVANE_LOG_AT(Logger::Error, category, message)
