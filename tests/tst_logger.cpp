#include "isolated_user.h"
#include "logger.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <vector>

namespace {

const QString kClient = QStringLiteral(KORVANE_HELPERS_DIR "/korvane_logger_client");

QStringList readLines(const QString &path)
{
    QStringList lines = readTextFile(path).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

struct ClientRun {
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// Runs the logger client with TMPDIR pointing at the given folder.
ClientRun runClient(const QString &tmpDir, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tmpDir);
    process.setProcessEnvironment(environment);
    process.start(kClient, arguments);
    process.waitForFinished(30000);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

} // namespace

class LoggerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void lineFormat_data();
    void lineFormat();
    void messagesAreWrittenUnchanged_data();
    void messagesAreWrittenUnchanged();
    void sceneMethodsUseTheirLevels();
    void concurrentWritersNeverInterleave();

    void rotationKeepsFiveEarlierRuns();
    void disabledLoggerTouchesNothing();
    void unopenableFileStillRotatesAndWarnsOnce();

private:
    QString lastLine() const;

    QTemporaryDir m_tmp;
    QString m_logPath;
};

void LoggerTest::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // The logger of this process lives in a folder of its own.
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    QVERIFY(!Logger::instance(true).isDisabled());
    m_logPath = m_tmp.path() + QStringLiteral("/.korvane-installer/logs/korvane.debug.log");
    QCOMPARE(Logger::currentLogPath(), m_logPath);
    QVERIFY(QFile::exists(m_logPath));
}

QString LoggerTest::lastLine() const
{
    const QStringList lines = readLines(m_logPath);
    return lines.isEmpty() ? QString() : lines.last();
}

void LoggerTest::lineFormat_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("field");
    QTest::newRow("debug") << int(Logger::Debug) << "[DEBUG]";
    QTest::newRow("info") << int(Logger::Info) << "[INFO ]";
    QTest::newRow("warn") << int(Logger::Warn) << "[WARN ]";
    QTest::newRow("error") << int(Logger::Error) << "[ERROR]";
    QTest::newRow("above range") << 4 << "[LOG  ]";
    QTest::newRow("negative") << -1 << "[LOG  ]";
}

void LoggerTest::lineFormat()
{
    QFETCH(int, level);
    QFETCH(QString, field);
    Logger::instance(true).log(static_cast<Logger::Level>(level), QStringLiteral("WinManager"),
                               QStringLiteral("Running on x86_64 machine"));
    const QString line = lastLine();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[\\d{2}:\\d{2}:\\d{2}\\.\\d{3}\\] ")).match(line).hasMatch(),
             qPrintable(line));
    QCOMPARE(line.mid(15), field + QStringLiteral(" [WinManager] Running on x86_64 machine"));
}

void LoggerTest::messagesAreWrittenUnchanged_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("tail");
    QTest::newRow("empty category") << "" << "m" << "[INFO ] [] m";
    QTest::newRow("empty message") << "Installer" << "" << "[INFO ] [Installer] ";
    QTest::newRow("cyrillic") << "EndInstall" << "Установка лаунчера..." << "[INFO ] [EndInstall] Установка лаунчера...";
    QTest::newRow("line break") << "Installer" << "first\nsecond" << "second";
}

void LoggerTest::messagesAreWrittenUnchanged()
{
    QFETCH(QString, category);
    QFETCH(QString, message);
    QFETCH(QString, tail);
    const int before = readLines(m_logPath).size();
    LOG_INFO(category, message);
    const QString line = lastLine();
    QVERIFY2(line.endsWith(tail) && (line == tail || line.mid(15) == tail), qPrintable(line));
    QCOMPARE(readLines(m_logPath).size(), before + 1 + message.count(QLatin1Char('\n')));
}

void LoggerTest::sceneMethodsUseTheirLevels()
{
    Logger &logger = Logger::instance(true);
    const QList<QPair<void (Logger::*)(const QString &, const QString &), QString>> calls = {
        {&Logger::logDebug, "[DEBUG] [MainWindow] a"},
        {&Logger::logInfo, "[INFO ] [MainWindow] a"},
        {&Logger::logWarning, "[WARN ] [MainWindow] a"},
        {&Logger::logError, "[ERROR] [MainWindow] a"},
    };
    for (const auto &call : calls) {
        (logger.*call.first)(QStringLiteral("MainWindow"), QStringLiteral("a"));
        QCOMPARE(lastLine().mid(15), call.second);
    }
    LOG_WARN("Installer", "w");
    QCOMPARE(lastLine().mid(15), QStringLiteral("[WARN ] [Installer] w"));
    LOG_ERROR("Installer", "e");
    QCOMPARE(lastLine().mid(15), QStringLiteral("[ERROR] [Installer] e"));
}

void LoggerTest::concurrentWritersNeverInterleave()
{
    const int threads = 6;
    const int linesPerThread = 400;
    const QString padding(200, QLatin1Char('x'));
    const int before = readLines(m_logPath).size();

    std::vector<QThread *> workers;
    for (int t = 0; t < threads; ++t) {
        workers.push_back(QThread::create([t, padding] {
            for (int i = 0; i < linesPerThread; ++i)
                LOG_INFO(QStringLiteral("T%1").arg(t), QStringLiteral("%1 %2").arg(i).arg(padding));
        }));
    }
    for (QThread *worker : workers)
        worker->start();
    for (QThread *worker : workers) {
        QVERIFY(worker->wait(60000));
        delete worker;
    }

    const QStringList lines = readLines(m_logPath).mid(before);
    QCOMPARE(lines.size(), threads * linesPerThread);
    const QRegularExpression shape(QStringLiteral("^\\[[0-9:.]{12}\\] \\[INFO \\] \\[T(\\d)\\] (\\d+) x{200}$"));
    QVector<int> next(threads, 0);
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = shape.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        const int thread = match.captured(1).toInt();
        QCOMPARE(match.captured(2).toInt(), next[thread]++);
    }
}

void LoggerTest::rotationKeepsFiveEarlierRuns()
{
    QTemporaryDir tmp;
    const QString logs = tmp.path() + QStringLiteral("/.korvane-installer/logs/");
    for (int run = 1; run <= 7; ++run) {
        QCOMPARE(runClient(tmp.path(), {QStringLiteral("on"), QStringLiteral("run %1").arg(run)}).exitCode, 0);
        if (run == 6) {
            QStringList expected = {QStringLiteral("korvane.debug.log")};
            for (int n = 1; n <= 5; ++n)
                expected << QStringLiteral("korvane.%1.debug.log").arg(n);
            expected.sort();
            QCOMPARE(QDir(logs).entryList(QDir::Files, QDir::Name), expected);
        }
    }
    // Run 7 is current; number N holds run 7 - N; run 1 was deleted.
    QVERIFY(readTextFile(logs + QStringLiteral("korvane.debug.log")).endsWith(QStringLiteral("] [Client] run 7\n")));
    for (int n = 1; n <= 5; ++n) {
        const QString content = readTextFile(logs + QStringLiteral("korvane.%1.debug.log").arg(n));
        QVERIFY2(content.endsWith(QStringLiteral("] [Client] run %1\n").arg(7 - n)), qPrintable(content));
    }
    QCOMPARE(QDir(logs).entryList(QDir::Files).size(), 6);
}

void LoggerTest::disabledLoggerTouchesNothing()
{
    QTemporaryDir tmp;
    const ClientRun run = runClient(tmp.path(), {QStringLiteral("off"), QStringLiteral("never")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    // The client's message argument has a side effect when evaluated: it prints to stdout.
    QVERIFY2(!run.standardOutput.contains(QStringLiteral("evaluated")), qPrintable(run.standardOutput));

    const ClientRun enabled = runClient(tmp.path(), {QStringLiteral("on"), QStringLiteral("once")});
    QVERIFY(enabled.standardOutput.contains(QStringLiteral("evaluated")));
}

void LoggerTest::unopenableFileStillRotatesAndWarnsOnce()
{
    QTemporaryDir tmp;
    const QString logs = tmp.path() + QStringLiteral("/.korvane-installer/logs");
    QVERIFY(QDir().mkpath(logs));
    for (int n = 1; n <= 3; ++n) {
        QFile file(logs + QStringLiteral("/korvane.%1.debug.log").arg(n));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("old ") + QByteArray::number(n));
    }
    // A link into a folder that does not exist: the current log cannot be opened, even by root.
    const QString current = logs + QStringLiteral("/korvane.debug.log");
    QVERIFY(QFile::link(tmp.path() + QStringLiteral("/missing/folder/log"), current));

    const ClientRun run = runClient(tmp.path(), {QStringLiteral("on"), QStringLiteral("lost line")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.standardError.count(QStringLiteral("Failed to open log file:")), 1);
    QVERIFY2(run.standardError.contains(QStringLiteral("Failed to open log file: \"%1\"").arg(current)),
             qPrintable(run.standardError));

    for (int n = 2; n <= 4; ++n)
        QCOMPARE(readTextFile(logs + QStringLiteral("/korvane.%1.debug.log").arg(n)), QStringLiteral("old %1").arg(n - 1));
    QVERIFY(!QFile::exists(logs + QStringLiteral("/korvane.1.debug.log")));
    QVERIFY(!QDir(tmp.path() + QStringLiteral("/missing")).exists());
    // The message was not even built.
    QVERIFY(!run.standardOutput.contains(QStringLiteral("evaluated")));
}

QTEST_GUILESS_MAIN(LoggerTest)
#include "tst_logger.moc"
