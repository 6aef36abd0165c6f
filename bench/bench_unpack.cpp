// Unpacking benchmark: one archive unpacked into a new folder by the archive library's own
// JlCompress::extractDir (what the installer used before it had a loop of its own), by
// ArchiveExtraction with one worker, and by ArchiveExtraction with as many workers as it takes on
// this machine. The three alternate round by round; the disk's write-back of one round is waited
// for (sync) before the next starts, outside the timing. Prints each round and the medians of wall
// and CPU time (user + system, every thread of the process).
//
//   korvane_bench_unpack ARCHIVE [rounds]        (rounds: default 5; the folders go below $TMPDIR)

#include "archive_extraction.h"

#include <JlCompress.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Figure {
    double wall = 0;
    double cpu = 0;
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: korvane_bench_unpack ARCHIVE [rounds]\n");
        return 2;
    }
    const QString archive = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    const int workers = ArchiveExtraction::defaultWorkers();
    QThreadPool pool;

    struct Way {
        const char *name;
        std::function<bool(const QString &)> unpack;
        std::vector<double> wall, cpu;
    };
    std::vector<Way> ways = {
        {"JlCompress::extractDir", [&](const QString &folder) { return !JlCompress::extractDir(archive, folder).isEmpty(); }, {}, {}},
        {"ArchiveExtraction, 1 worker", [&](const QString &folder) { return ArchiveExtraction(archive, folder).run(&pool, 1).isEmpty(); }, {}, {}},
        {"ArchiveExtraction, N workers", [&](const QString &folder) { return ArchiveExtraction(archive, folder).run(&pool, workers).isEmpty(); }, {}, {}},
    };

    std::printf("%d cores, %d workers; load average at the start: ", QThread::idealThreadCount(), workers);
    std::fflush(stdout);
    std::system("cut -d' ' -f1-3 /proc/loadavg");
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < ways.size(); ++i) {
            Way &way = ways[(i + round) % ways.size()];
            QTemporaryDir root;
            const QString folder = root.filePath(QStringLiteral("bootstrap"));
            ::sync();
            const double cpuBefore = cpuSeconds();
            QElapsedTimer timer;
            timer.start();
            if (!way.unpack(folder)) {
                std::fprintf(stderr, "%s failed\n", way.name);
                return 1;
            }
            way.wall.push_back(timer.nsecsElapsed() / 1e9);
            way.cpu.push_back(cpuSeconds() - cpuBefore);
            std::printf("round %d: %-30s wall %.2f s, CPU %.2f s\n", round + 1, way.name, way.wall.back(), way.cpu.back());
        }
    }
    std::printf("load average at the end: ");
    std::fflush(stdout);
    std::system("cut -d' ' -f1-3 /proc/loadavg");
    std::printf("%-30s %10s %10s\n", "medians", "wall (s)", "CPU (s)");
    for (const Way &way : ways)
        std::printf("%-30s %10.2f %10.2f\n", way.name, median(way.wall), median(way.cpu));
    return 0;
}
