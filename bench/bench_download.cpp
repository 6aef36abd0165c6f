// Download benchmark: one large body from a loopback TLS server over HTTP/2 and HTTP/1.1, fetched by
// CurlManager and by the curl command-line tool on the same URL. Both end with the body in a file in
// the same folder, as the installer writes every download to its cache. Each client runs as a child
// process, so that its peak resident memory is its own and its time is the whole run of a download.
//
//   korvane_bench_download [size-in-MiB [rounds]]       run everything and print the table
//   korvane_bench_download --serve DIR ALPN BYTES        (internal) the server process
//   korvane_bench_download --fetch URL CAFILE OUTFILE    (internal) one CurlManager download

#include "curl_manager.h"
#include "partial_download.h"
#include "tls_test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {
double threadCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int serve(const QString &folder, const QString &alpn, qint64 bytes)
{
    QList<QByteArray> protocols;
    for (const QString &protocol : alpn.split(','))
        protocols << protocol.toLatin1();
    TlsTestServer server(folder + "/server.pem", folder + "/server.key", protocols);
    TestResponse body;
    body.generatedSize = bytes;
    TestRoute route;
    route.responses << body;
    server.setRoute("/big", route);
    if (!server.start())
        return 1;
    std::printf("%u\n", unsigned(server.port()));
    std::fflush(stdout);
    // Runs until the driver closes our standard input.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [] {
        char buffer[64];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

// One download through CurlManager, its body written to a file as it arrives (beside the file, then
// renamed, as the installer does); prints "bytes progressSignals guiThreadCpuSeconds
// guiThreadCpuSecondsUntilBody" (the last until the download's final signal).
int fetch(const QUrl &url, const QString &caFile, const QString &outFile)
{
    qputenv(kExtraCaFileVariable, caFile.toLocal8Bit());
    qint64 received = -1;
    qint64 progressSignals = 0;
    double cpuUntilBody = 0;
    QString failure;
    const double cpuBefore = threadCpuSeconds();
    {
        CurlManager manager;
        QObject::connect(&manager, &CurlManager::downloadProgress, [&](const QUrl &, qint64, qint64) { ++progressSignals; });
        QObject::connect(&manager, &CurlManager::fileDownloaded, [&](const QUrl &, const QString &) {
            cpuUntilBody = threadCpuSeconds() - cpuBefore;
            QFile::remove(outFile);
            if (!QFile::rename(PartialDownload::partPath(outFile), outFile))
                failure = QStringLiteral("cannot rename to ") + outFile;
            received = QFileInfo(outFile).size();
            QCoreApplication::quit();
        });
        QObject::connect(&manager, &CurlManager::requestFailed, [&](const QUrl &, const QString &error) {
            failure = error;
            QCoreApplication::quit();
        });
        manager.downloadToFile(url, outFile);
        QCoreApplication::exec();
    }
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(failure));
        return 1;
    }
    std::printf("%lld %lld %.3f %.3f\n", received, progressSignals, threadCpuSeconds() - cpuBefore, cpuUntilBody);
    return 0;
}

struct Measured
{
    int exitCode = -1;
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the child
    long peakKiB = 0;
    QByteArray output;
};

// Runs a program to its end, with its standard output captured and its own resource usage.
Measured runMeasured(const QStringList &arguments)
{
    Measured result;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    QList<QByteArray> storage;
    std::vector<char *> argv;
    for (const QString &argument : arguments)
        storage << argument.toLocal8Bit();
    for (QByteArray &argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    QElapsedTimer clock;
    clock.start();
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return result;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, int(n));
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    result.seconds = clock.elapsed() / 1000.0;
    result.peakKiB = usage.ru_maxrss;
    result.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

struct Server
{
    pid_t pid = 0;
    int input = -1;
    quint16 port = 0;
};

Server startServer(const QString &self, const QString &folder, const QString &alpn, qint64 bytes)
{
    Server server;
    int toServer[2], fromServer[2];
    if (pipe(toServer) != 0 || pipe(fromServer) != 0)
        return server;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, toServer[1]);
    posix_spawn_file_actions_addclose(&actions, fromServer[0]);
    QByteArray program = self.toLocal8Bit(), mode("--serve"), dir = folder.toLocal8Bit(), protocols = alpn.toLatin1(),
               size = QByteArray::number(bytes);
    char *argv[] = {program.data(), mode.data(), dir.data(), protocols.data(), size.data(), nullptr};
    posix_spawn(&server.pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(toServer[0]);
    close(fromServer[1]);
    server.input = toServer[1];
    char line[32] = {};
    ssize_t n = read(fromServer[0], line, sizeof line - 1);
    close(fromServer[0]);
    server.port = n > 0 ? quint16(atoi(line)) : 0;
    return server;
}

void stopServer(const Server &server)
{
    close(server.input);
    waitpid(server.pid, nullptr, 0);
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

struct Figures
{
    QList<double> rates;  // MiB/s of each round
    QList<double> cpuSeconds;
    long peakKiB = 0;     // highest of all rounds
    QByteArray progressSignals;
    QByteArray guiCpuSeconds;
    QByteArray guiCpuSecondsUntilBody;
};

int drive(const QString &self, qint64 mebibytes, int rounds)
{
    QTemporaryDir temp;
    TestCertificates certificates;
    QString error;
    if (!certificates.generate(temp.filePath("certificates"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const qint64 bytes = mebibytes << 20;
    const QString ourFile = temp.filePath("curlmanager.body"), toolFile = temp.filePath("curl.body");
    QTextStream out(stdout);
    out << "Body: " << mebibytes << " MiB from 127.0.0.1 into a file, each client a separate process; median of "
        << rounds << " rounds\n";
    out << "CurlManager also forms the body's MD5 as it arrives (the installer's digest check); curl -o does not\n\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8\n")
               .arg("protocol", -10).arg("client", -12).arg("MiB/s", 8).arg("CPU s", 7).arg("peak RSS MiB", 13)
               .arg("progress signals", 17).arg("GUI-thread CPU s", 17).arg("of it until the body", 21);

    struct Row { QString alpn; QString label; QString curlFlag; };
    const QList<Row> rows{{"h2,http/1.1", "HTTP/2", "--http2"}, {"http/1.1", "HTTP/1.1", "--http1.1"}};
    for (const Row &row : rows) {
        const Server server = startServer(self, temp.filePath("certificates"), row.alpn, bytes);
        if (!server.port) {
            std::fprintf(stderr, "server did not start\n");
            return 1;
        }
        const QString url = QStringLiteral("https://127.0.0.1:%1/big").arg(server.port);

        Figures ours, tool;
        for (int round = 0; round < rounds; ++round) {
            const Measured ourRun = runMeasured({self, "--fetch", url, certificates.caFile, ourFile});
            const Measured toolRun = runMeasured({"curl", "-sS", "-o", toolFile, row.curlFlag, "--cacert",
                                                  certificates.caFile, url});
            const QList<QByteArray> ourFigures = ourRun.output.trimmed().split(' ');
            const bool complete = ourRun.exitCode == 0 && toolRun.exitCode == 0 && ourFigures.size() == 4
                                  && ourFigures.at(0).toLongLong() == bytes && QFileInfo(ourFile).size() == bytes
                                  && QFileInfo(toolFile).size() == bytes;
            QFile::remove(ourFile);
            QFile::remove(toolFile);
            if (!complete) {
                stopServer(server);
                std::fprintf(stderr, "%s: a download failed (%s)\n", qPrintable(row.label), ourRun.output.constData());
                return 1;
            }
            ours.rates << double(mebibytes) / ourRun.seconds;
            ours.cpuSeconds << ourRun.cpuSeconds;
            tool.cpuSeconds << toolRun.cpuSeconds;
            ours.peakKiB = std::max(ours.peakKiB, ourRun.peakKiB);
            ours.progressSignals = ourFigures.at(1);
            ours.guiCpuSeconds = ourFigures.at(2);
            ours.guiCpuSecondsUntilBody = ourFigures.at(3);
            tool.rates << double(mebibytes) / toolRun.seconds;
            tool.peakKiB = std::max(tool.peakKiB, toolRun.peakKiB);
        }
        stopServer(server);

        const double ourRate = median(ours.rates), toolRate = median(tool.rates);
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8\n")
                   .arg(row.label, -10).arg("CurlManager", -12).arg(ourRate, 8, 'f', 1)
                   .arg(median(ours.cpuSeconds), 7, 'f', 2).arg(ours.peakKiB / 1024.0, 13, 'f', 1).arg(QString(ours.progressSignals), 17)
                   .arg(QString(ours.guiCpuSeconds), 17).arg(QString(ours.guiCpuSecondsUntilBody), 21);
        out << QStringLiteral("%1 %2 %3 %4 %5\n")
                   .arg(row.label, -10).arg("curl", -12).arg(toolRate, 8, 'f', 1)
                   .arg(median(tool.cpuSeconds), 7, 'f', 2).arg(tool.peakKiB / 1024.0, 13, 'f', 1);
        out << QStringLiteral("%1 throughput CurlManager / curl: %2\n\n").arg(row.label, -10).arg(ourRate / toolRate, 0, 'f', 2);
        out.flush();
    }
    return 0;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    // The log goes to a folder of its own, not the user's.
    QTemporaryDir logFolder;
    qputenv("TMPDIR", logFolder.path().toLocal8Bit());
    if (arguments.value(1) == "--serve")
        return serve(arguments.value(2), arguments.value(3), arguments.value(4).toLongLong());
    if (arguments.value(1) == "--fetch")
        return fetch(QUrl(arguments.value(2)), arguments.value(3), arguments.value(4));
    const qint64 mebibytes = arguments.size() > 1 ? arguments.at(1).toLongLong() : 256;
    const int rounds = arguments.size() > 2 ? arguments.at(2).toInt() : 3;
    return drive(QCoreApplication::applicationFilePath(), mebibytes, std::max(rounds, 1));
}
