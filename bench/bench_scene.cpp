// Scene benchmark (run it through bench/run-scene.sh, on a display of its own):
//   korvane_bench_scene <installer> <bare window> <swap probe library> [rounds]
// Each round starts, as fresh users and in alternating order, the bare window and the installer
// twice, and times from the start of the process to its first frame on the screen (the first
// buffer swap, recorded by the preloaded swap probe), with the CPU time the process had used by
// then. In the two installer runs it then presses the welcome page's settings button (the change
// to the custom-path page) or its install button (the change to the progress page; the installation
// asks a closed loopback port, so the page stays) three seconds after the first frame, as a user
// who reads the page first (the pages that may follow are made meanwhile), and reports the longest
// pause between two frames in the second after the press, while the change animates (the page
// transitions, the glow and the stars' fade-out draw on every frame), so a long pause is a frame
// that came late. A fourth run in each round starts the installer on Qt Quick's software renderer
// (QT_QUICK_BACKEND=software), for its first frame against OpenGL's. Figures are medians over the
// rounds.
// Then the idle cost: the CPU time and the frames of 20 s in which nothing is touched, on the welcome
// page, the progress page (the installation asks a loopback port that takes the connection and never
// answers) and the completion page (a quick install from the local service, KORVANE_BENCH_SERVICE
// and KORVANE_BENCH_CA_FILE), on OpenGL and on the software renderer, each beside a bare window with
// one moving square on the same renderer (the ratio), and the frames and CPU time of 10 s with the
// welcome page's window minimised (as a window manager does it: iconic state, unmapped).
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kMillisecond = 1000000;
// The page changes animate for up to a second after the press (the stars fade out over 1000 ms);
// after that the custom-path page may rest and draw nothing, which is no pause. Frames are read
// for half a second more, so that a late frame still closes its pause.
constexpr qint64 kObservedAfterPress = 1000 * kMillisecond;
constexpr qint64 kReadAfterPress = 1500 * kMillisecond;
constexpr qint64 kFirstFrameTimeout = 30000 * kMillisecond;

// Window points of the welcome page's buttons (400 x 500 window).
struct Press
{
    const char *name;
    int x;
    int y;
};
constexpr Press kCustomPath{"welcome->custom-path", 200, 457};
constexpr Press kInstall{"welcome->install", 200, 405};
constexpr qint64 kIdleMeasured = 20000 * kMillisecond;
constexpr qint64 kMinimisedMeasured = 10000 * kMillisecond;
// From the first frame (or the press) until the page rests: buttons slid in, stars faded in; the
// completion page grows its white disc over 7 s once the installation has ended.
constexpr qint64 kSettle = 3000 * kMillisecond;
constexpr qint64 kCompletionSettle = 9000 * kMillisecond;
constexpr qint64 kInstallTimeout = 120000 * kMillisecond;

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

double toMs(qint64 ns)
{
    return double(ns) / kMillisecond;
}

// User and system time of the whole process (all its threads) so far.
double cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();  // utime, stime
    return ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

std::vector<qint64> readSwaps(const QString &path)
{
    std::vector<qint64> swaps;
    QFile log(path);
    if (log.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : log.readAll().split('\n'))
            if (!line.isEmpty())
                swaps.push_back(line.toLongLong());
    }
    return swaps;
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

struct Measurement
{
    double firstFrameMs = -1;
    double cpuAtFirstFrameMs = -1;
    double longestGapMs = -1;   // after the press, when there was one
    double longestGapStartMs = -1;   // where it began, from the press
    int framesAfterPress = 0;
    double cpuAfterPressMs = -1;
};

struct IdleCost
{
    double cpuMs = -1;
    int frames = -1;
    double minimisedCpuMs = -1;
    int minimisedFrames = -1;
};

enum class IdlePage { Bare, Welcome, Progress, Completion };

class Bench
{
public:
    Bench(QString installer, QString bare, QString probe)
        : m_installer(std::move(installer)), m_bare(std::move(bare)), m_probe(std::move(probe))
    {
    }

    // KORVANE_BENCH_PRESS_AFTER_MS sets the time from the first frame to the press (default 3000).
    static qint64 waitBeforePress()
    {
        bool valid = false;
        const int ms = qEnvironmentVariableIntValue("KORVANE_BENCH_PRESS_AFTER_MS", &valid);
        return (valid ? ms : 3000) * kMillisecond;
    }

    // A process of that user's with `extra` added to its environment, its output dropped.
    static void prepare(QProcess &process, QProcessEnvironment environment, const QMap<QString, QString> &extra,
                        const QDir &folders)
    {
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            environment.insert(it.key(), it.value());
        process.setProcessEnvironment(environment);
        process.setWorkingDirectory(folders.path());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
    }

    // A user of its own below `folders` (a desktop among its folders, for a quick install's
    // shortcut), and the environment that points a process there with the swap probe preloaded.
    QProcessEnvironment userEnvironment(const QDir &folders, const QString &swapLog) const
    {
        for (const char *name : {"home/Desktop", "tmp", "config", "data", "cache", "runtime"})
            folders.mkpath(QLatin1String(name));
        QFile::setPermissions(folders.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folders.filePath(QStringLiteral("home")));
        environment.insert(QStringLiteral("TMPDIR"), folders.filePath(QStringLiteral("tmp")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folders.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folders.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), folders.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folders.filePath(QStringLiteral("runtime")));
        environment.insert(QStringLiteral("LD_PRELOAD"), m_probe);
        environment.insert(QStringLiteral("KORVANE_BENCH_SWAP_LOG"), swapLog);
        return environment;
    }

    // `extra` is added to the process environment.
    Measurement measure(const QString &program, const Press *press,
                        const QMap<QString, QString> &extra = QMap<QString, QString>()) const
    {
        QTemporaryDir user;
        const QDir folders(user.path());
        const QString swapLog = folders.filePath(QStringLiteral("swaps"));
        QProcessEnvironment environment = userEnvironment(folders, swapLog);
        // Nothing listens there: the installation retries and the progress page stays.
        environment.insert(QStringLiteral("KORVANE_BOOTSTRAP_SERVICE"), QStringLiteral("127.0.0.1:9"));
        QProcess process;
        prepare(process, environment, extra, folders);

        Measurement result;
        const qint64 start = monotonicNs();
        process.start(program, QStringList());
        if (!process.waitForStarted())
            return result;
        std::vector<qint64> swaps;
        while (swaps.empty() && monotonicNs() - start < kFirstFrameTimeout) {
            QThread::msleep(2);
            swaps = readSwaps(swapLog);
        }
        if (swaps.empty()) {
            stop(process);
            return result;
        }
        result.cpuAtFirstFrameMs = cpuMs(process.processId());
        result.firstFrameMs = toMs(swaps.front() - start);

        if (press) {
            while (monotonicNs() < swaps.front() + waitBeforePress())
                QThread::msleep(10);
            pressButton(process.processId(), *press, result, swapLog);
        }
        stop(process);
        return result;
    }

    // As a window manager minimises and restores (bench/minimise_window.py, KORVANE_BENCH_MINIMISE).
    static void minimise(const QString &window, const QString &state)
    {
        run(QStringLiteral("python3"), {qEnvironmentVariable("KORVANE_BENCH_MINIMISE"), window, state});
    }

    static void sleepUntil(qint64 when)
    {
        while (monotonicNs() < when)
            QThread::msleep(10);
    }

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QString windowOf(qint64 pid)
    {
        // A name is asked for: the root window, which has none, also matches a process's id.
        return run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"), QString::number(pid),
                                              QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(".")})
            .section(QLatin1Char('\n'), 0, 0);
    }

    // Where the press lands on the screen: the window's place plus the press's point in it.
    static QPoint screenPoint(const QString &window, const Press &press)
    {
        QPoint origin;
        for (const QString &line : run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
                                       .split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("X=")))
                origin.setX(line.mid(2).toInt());
            else if (line.startsWith(QLatin1String("Y=")))
                origin.setY(line.mid(2).toInt());
        }
        return origin + QPoint(press.x, press.y);
    }

    static void click(const QString &window, const Press &press)
    {
        const QPoint at = screenPoint(window, press);
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()),
                                        QString::number(at.y()), QStringLiteral("click"), QStringLiteral("1")});
    }

    void pressButton(qint64 pid, const Press &press, Measurement &result, const QString &swapLog) const
    {
        const QString xdotool = QStringLiteral("xdotool");
        const QPoint at = screenPoint(windowOf(pid), press);
        run(xdotool, {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y())});
        const double cpuBefore = cpuMs(pid);
        const qint64 pressed = monotonicNs();
        run(xdotool, {QStringLiteral("click"), QStringLiteral("1")});
        while (monotonicNs() < pressed + kObservedAfterPress)
            QThread::msleep(10);
        result.cpuAfterPressMs = cpuMs(pid) - cpuBefore;
        while (monotonicNs() < pressed + kReadAfterPress)
            QThread::msleep(10);

        // The pauses that began in the observed time, from the last frame before the press on. No
        // frame after the last one means the scene came to rest (its animations ended), no pause.
        const std::vector<qint64> swaps = readSwaps(swapLog);
        const qint64 end = pressed + kObservedAfterPress;
        auto first = std::upper_bound(swaps.begin(), swaps.end(), pressed);
        qint64 previous = first == swaps.begin() ? pressed : *(first - 1);
        qint64 longest = 0;
        qint64 longestStart = previous;
        for (auto swap = first; swap != swaps.end() && previous < end; ++swap) {
            if (*swap - previous > longest) {
                longest = *swap - previous;
                longestStart = previous;
            }
            previous = *swap;
            if (*swap <= end)
                ++result.framesAfterPress;
        }
        result.longestGapMs = toMs(longest);
        result.longestGapStartMs = toMs(longestStart - pressed);
    }

    // The idle cost of one page (or of the bare window with its square) in a process of its own.
    IdleCost idle(IdlePage page, const QMap<QString, QString> &extra, quint16 silentPort) const
    {
        QTemporaryDir user;
        const QDir folders(user.path());
        const QString swapLog = folders.filePath(QStringLiteral("swaps"));
        QProcessEnvironment environment = userEnvironment(folders, swapLog);
        if (page == IdlePage::Completion) {
            environment.insert(QStringLiteral("KORVANE_BOOTSTRAP_SERVICE"), qEnvironmentVariable("KORVANE_BENCH_SERVICE"));
            environment.insert(QStringLiteral("KORVANE_EXTRA_CA_FILE"), qEnvironmentVariable("KORVANE_BENCH_CA_FILE"));
        } else {
            environment.insert(QStringLiteral("KORVANE_BOOTSTRAP_SERVICE"), QStringLiteral("127.0.0.1:%1").arg(silentPort));
        }
        QProcess process;
        prepare(process, environment, extra, folders);
        IdleCost cost;
        const bool bare = page == IdlePage::Bare;
        process.start(bare ? m_bare : m_installer, bare ? QStringList{QStringLiteral("--moving-square")} : QStringList());
        if (!process.waitForStarted())
            return cost;
        const qint64 start = monotonicNs();
        std::vector<qint64> swaps;
        while (swaps.empty() && monotonicNs() - start < kFirstFrameTimeout) {
            QThread::msleep(20);
            swaps = readSwaps(swapLog);
        }
        if (swaps.empty()) {
            stop(process);
            return cost;
        }
        sleepUntil(monotonicNs() + kSettle);
        const QString window = windowOf(process.processId());
        if (page == IdlePage::Progress || page == IdlePage::Completion) {
            click(window, kInstall);
            if (page == IdlePage::Completion) {
                const QString log = folders.filePath(QStringLiteral("tmp/.korvane-installer/logs/korvane.debug.log"));
                const qint64 pressed = monotonicNs();
                while (!readAll(log).contains("Installation finished successfully.") && monotonicNs() - pressed < kInstallTimeout)
                    QThread::msleep(200);
                sleepUntil(monotonicNs() + kCompletionSettle);
            } else {
                sleepUntil(monotonicNs() + kSettle);
            }
        }
        const auto measureFor = [&](qint64 span, double &cpu, int &frames) {
            const size_t framesBefore = readSwaps(swapLog).size();
            const double cpuBefore = cpuMs(process.processId());
            sleepUntil(monotonicNs() + span);
            cpu = cpuMs(process.processId()) - cpuBefore;
            frames = int(readSwaps(swapLog).size() - framesBefore);
        };
        measureFor(kIdleMeasured, cost.cpuMs, cost.frames);
        if (page == IdlePage::Welcome || page == IdlePage::Bare) {
            minimise(window, QStringLiteral("iconic"));
            sleepUntil(monotonicNs() + 1000 * kMillisecond);
            measureFor(kMinimisedMeasured, cost.minimisedCpuMs, cost.minimisedFrames);
            minimise(window, QStringLiteral("normal"));
        }
        stop(process);
        return cost;
    }

    const QString &installer() const { return m_installer; }
    const QString &bare() const { return m_bare; }

private:
    static void stop(QProcess &process)
    {
        process.kill();
        process.waitForFinished();
    }

    QString m_installer;
    QString m_bare;
    QString m_probe;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: korvane_bench_scene <installer> <bare window> <swap probe> [rounds]\n");
        return 2;
    }
    const int rounds = arguments.size() > 4 ? arguments.at(4).toInt() : 5;
    const Bench bench(arguments.at(1), arguments.at(2), arguments.at(3));

    std::printf("load average at start: %s\n", qPrintable(loadAverage()));
    const QMap<QString, QString> softwareRenderer{{QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software")}};
    std::vector<double> bareFrames, installerFrames, ratios, customGaps, installGaps, softwareFrames;
    for (int round = 1; round <= rounds; ++round) {
        // Alternate which goes first, so neither always finds the caches warmer.
        Measurement bare, custom, install, software;
        if (round % 2) {
            bare = bench.measure(bench.bare(), nullptr);
            custom = bench.measure(bench.installer(), &kCustomPath);
            install = bench.measure(bench.installer(), &kInstall);
            software = bench.measure(bench.installer(), nullptr, softwareRenderer);
        } else {
            software = bench.measure(bench.installer(), nullptr, softwareRenderer);
            install = bench.measure(bench.installer(), &kInstall);
            custom = bench.measure(bench.installer(), &kCustomPath);
            bare = bench.measure(bench.bare(), nullptr);
        }
        const double installerFrame = (custom.firstFrameMs + install.firstFrameMs) / 2;
        std::printf("round %d: first frame: bare %.0f ms (CPU %.0f ms), installer %.0f / %.0f ms (CPU %.0f / %.0f ms),"
                    " ratio %.2f\n",
                    round, bare.firstFrameMs, bare.cpuAtFirstFrameMs, custom.firstFrameMs, install.firstFrameMs,
                    custom.cpuAtFirstFrameMs, install.cpuAtFirstFrameMs, installerFrame / bare.firstFrameMs);
        std::printf("         installer on the software renderer: first frame %.0f ms (CPU %.0f ms)\n",
                    software.firstFrameMs, software.cpuAtFirstFrameMs);
        for (const auto &[press, measurement] : {std::pair{&kCustomPath, &custom}, std::pair{&kInstall, &install}})
            std::printf("         %s: longest pause %.0f ms (from %.0f ms after the press), %d frames and CPU %.0f ms"
                        " in the %lld ms after the press\n",
                        press->name, measurement->longestGapMs, measurement->longestGapStartMs, measurement->framesAfterPress,
                        measurement->cpuAfterPressMs, kObservedAfterPress / kMillisecond);
        std::fflush(stdout);
        bareFrames.push_back(bare.firstFrameMs);
        installerFrames.push_back(custom.firstFrameMs);
        installerFrames.push_back(install.firstFrameMs);
        ratios.push_back(installerFrame / bare.firstFrameMs);
        customGaps.push_back(custom.longestGapMs);
        installGaps.push_back(install.longestGapMs);
        softwareFrames.push_back(software.firstFrameMs);
    }
    std::printf("load average at end: %s\n", qPrintable(loadAverage()));
    std::printf("median first frame: bare window %.0f ms, installer %.0f ms, ratio %.2f (aim: at most 1.3)\n",
                median(bareFrames), median(installerFrames), median(ratios));
    std::printf("median first frame on the software renderer: %.0f ms, against OpenGL's %.0f ms (aim: no slower)\n",
                median(softwareFrames), median(installerFrames));
    std::printf("longest pause: welcome->custom-path median %.0f ms (worst %.0f), welcome->install median %.0f ms"
                " (worst %.0f) (aim: none over 100 ms)\n",
                median(customGaps), *std::max_element(customGaps.begin(), customGaps.end()), median(installGaps),
                *std::max_element(installGaps.begin(), installGaps.end()));

    // A loopback port that takes connections and never answers: the progress page stays. (The
    // system completes the connections in its backlog; nothing here ever reads them.)
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost);

    std::printf("idle cost, %lld s untouched (load average %s):\n", kIdleMeasured / 1000 / kMillisecond,
                qPrintable(loadAverage()));
    const QMap<QString, QString> openGl;
    for (const auto &[renderer, environment] : {std::pair{"OpenGL", &openGl}, std::pair{"software", &softwareRenderer}}) {
        const IdleCost bare = bench.idle(IdlePage::Bare, *environment, silent.serverPort());
        std::printf("  %-8s bare window with a moving square: CPU %.0f ms (%.1f %% of a core), %d frames; "
                    "minimised: CPU %.0f ms, %d frames in %lld s\n",
                    renderer, bare.cpuMs, bare.cpuMs / 200.0, bare.frames, bare.minimisedCpuMs, bare.minimisedFrames,
                    kMinimisedMeasured / 1000 / kMillisecond);
        for (const auto &[name, page] : {std::pair{"welcome", IdlePage::Welcome}, std::pair{"progress", IdlePage::Progress},
                                         std::pair{"completion", IdlePage::Completion}}) {
            const IdleCost cost = bench.idle(page, *environment, silent.serverPort());
            std::printf("  %-8s %-10s page: CPU %.0f ms (%.1f %% of a core), %d frames, ratio to the bare window %.2f",
                        renderer, name, cost.cpuMs, cost.cpuMs / 200.0, cost.frames, cost.cpuMs / bare.cpuMs);
            if (page == IdlePage::Welcome)
                std::printf("; minimised: CPU %.0f ms, %d frames in %lld s", cost.minimisedCpuMs, cost.minimisedFrames,
                            kMinimisedMeasured / 1000 / kMillisecond);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    std::printf("idle aim: welcome and completion pages at most 1.5x the bare window on OpenGL, 1.0x on the software "
                "renderer; no frames while minimised (load average at end: %s)\n", qPrintable(loadAverage()));
    return 0;
}
