// Download benchmark: one large body from a loopback TLS server over HTTP/2 and HTTP/1.1, fetched by
// CurlManager and by the curl command-line tool on the same URL. Each client runs as a child process
// so that its peak resident memory is its own.
//
//   korvane_bench_download [size-in-MiB]           run everything and print the table
//   korvane_bench_download --serve DIR ALPN BYTES   (internal) the server process
//   korvane_bench_download --fetch URL CAFILE       (internal) one CurlManager download

#include "curl_manager.h"
#include "tls_test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTextStream>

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

// One download through CurlManager; prints "bytes seconds progressSignals guiThreadCpuSeconds".
int fetch(const QUrl &url, const QString &caFile)
{
    qputenv(kExtraCaFileVariable, caFile.toLocal8Bit());
    qint64 received = -1;
    qint64 progressSignals = 0;
    QString failure;
    const double cpuBefore = threadCpuSeconds();
    QElapsedTimer clock;
    {
        CurlManager manager;
        QObject::connect(&manager, &CurlManager::downloadProgress, [&](const QUrl &, qint64, qint64) { ++progressSignals; });
        QObject::connect(&manager, &CurlManager::requestFinished, [&](const QUrl &, const QByteArray &body) {
            received = body.size();
            QCoreApplication::quit();
        });
        QObject::connect(&manager, &CurlManager::requestFailed, [&](const QUrl &, const QString &error) {
            failure = error;
            QCoreApplication::quit();
        });
        clock.start();
        manager.sendRequest(url);
        QCoreApplication::exec();
    }
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(failure));
        return 1;
    }
    std::printf("%lld %.3f %lld %.3f\n", received, clock.elapsed() / 1000.0, progressSignals,
                threadCpuSeconds() - cpuBefore);
    return 0;
}

struct Measured
{
    int exitCode = -1;
    double seconds = 0;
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

int drive(const QString &self, qint64 mebibytes)
{
    QTemporaryDir temp;
    TestCertificates certificates;
    QString error;
    if (!certificates.generate(temp.filePath("certificates"), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const qint64 bytes = mebibytes << 20;
    QTextStream out(stdout);
    out << "Body: " << mebibytes << " MiB from 127.0.0.1, each client a separate process\n\n";
    out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
               .arg("protocol", -10).arg("client", -12).arg("MiB/s", 8).arg("peak RSS MiB", 13)
               .arg("progress signals", 17).arg("GUI-thread CPU s", 17);

    struct Row { QString alpn; QString label; QString curlFlag; };
    const QList<Row> rows{{"h2,http/1.1", "HTTP/2", "--http2"}, {"http/1.1", "HTTP/1.1", "--http1.1"}};
    for (const Row &row : rows) {
        const Server server = startServer(self, temp.filePath("certificates"), row.alpn, bytes);
        if (!server.port) {
            std::fprintf(stderr, "server did not start\n");
            return 1;
        }
        const QString url = QStringLiteral("https://127.0.0.1:%1/big").arg(server.port);

        const Measured ours = runMeasured({self, "--fetch", url, certificates.caFile});
        const Measured tool = runMeasured({"curl", "-sS", "-o", "/dev/null", row.curlFlag, "--cacert",
                                           certificates.caFile, "-w", "%{size_download} %{time_total}", url});
        stopServer(server);

        const QList<QByteArray> ourFigures = ours.output.trimmed().split(' ');
        const QList<QByteArray> toolFigures = tool.output.trimmed().split(' ');
        if (ours.exitCode != 0 || tool.exitCode != 0 || ourFigures.size() != 4 || toolFigures.size() != 2
            || ourFigures.at(0).toLongLong() != bytes || toolFigures.at(0).toLongLong() != bytes) {
            std::fprintf(stderr, "%s: a download failed (%s / %s)\n", qPrintable(row.label), ours.output.constData(),
                         tool.output.constData());
            return 1;
        }
        const double ourRate = double(mebibytes) / ourFigures.at(1).toDouble();
        const double toolRate = double(mebibytes) / toolFigures.at(1).toDouble();
        out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                   .arg(row.label, -10).arg("CurlManager", -12).arg(ourRate, 8, 'f', 1)
                   .arg(ours.peakKiB / 1024.0, 13, 'f', 1).arg(QString(ourFigures.at(2)), 17)
                   .arg(QString(ourFigures.at(3)), 17);
        out << QStringLiteral("%1 %2 %3 %4\n")
                   .arg(row.label, -10).arg("curl", -12).arg(toolRate, 8, 'f', 1).arg(tool.peakKiB / 1024.0, 13, 'f', 1);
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
        return fetch(QUrl(arguments.value(2)), arguments.value(3));
    return drive(QCoreApplication::applicationFilePath(), arguments.size() > 1 ? arguments.at(1).toLongLong() : 256);
}
