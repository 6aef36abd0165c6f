#include "qt_message_log.h"

#include <QMutex>
#include <QMutexLocker>
#include <QVector>

#include <atomic>

namespace {

struct HeldMessage {
    Logger::Level level;
    QString category;
    QString message;
};

// Enough for a failed start-up; a flood before the log exists is not kept whole.
const int kMaxHeldMessages = 200;

QtMessageHandler previousHandler = nullptr;
std::atomic<bool> logging{false};
QMutex heldMutex;
QVector<HeldMessage> held;
// A message raised while one is being logged (by the logger itself) only goes to Qt's output.
thread_local bool handling = false;

void logOrHold(Logger::Level level, const QString &category, const QString &message)
{
    if (logging.load()) {
        Logger &logger = Logger::instance(true);
        if (!logger.isDisabled())
            logger.log(level, category, message);
        return;
    }
    QMutexLocker lock(&heldMutex);
    if (held.size() < kMaxHeldMessages)
        held.append({level, category, message});
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!handling) {
        handling = true;
        logOrHold(QtMessageLog::levelOf(type), QtMessageLog::categoryOf(context.category), message);
        handling = false;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

QtMessageLog::QtMessageLog()
{
    previousHandler = qInstallMessageHandler(handleMessage);
}

QtMessageLog::~QtMessageLog()
{
    qInstallMessageHandler(previousHandler);
    logging.store(false);
    QMutexLocker lock(&heldMutex);
    held.clear();
}

void QtMessageLog::startLogging()
{
    QVector<HeldMessage> earlier;
    {
        QMutexLocker lock(&heldMutex);
        earlier.swap(held);
        logging.store(true);
    }
    Logger &logger = Logger::instance(true);
    if (logger.isDisabled())
        return;
    for (const HeldMessage &message : earlier)
        logger.log(message.level, message.category, message.message);
}

Logger::Level QtMessageLog::levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return Logger::Debug;
    case QtInfoMsg:
        return Logger::Info;
    case QtWarningMsg:
        return Logger::Warn;
    case QtCriticalMsg:
    case QtFatalMsg:
        break;
    }
    return Logger::Error;
}

QString QtMessageLog::categoryOf(const char *qtCategory)
{
    if (!qtCategory || qstrcmp(qtCategory, "default") == 0)
        return QStringLiteral("Qt");
    return QString::fromLatin1(qtCategory);
}
