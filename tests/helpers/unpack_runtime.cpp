// unpack_runtime ARCHIVE TARGET [kill|fail|hold STEP [FILE]]: unpacks the archive into the target
// as the installer does, with the logger on. Before STEP it kills itself (SIGKILL, as a power cut
// or a task manager would), fails the step, or waits: it writes FILE.reached and goes on once FILE
// exists. Exit code 0 when unpacked, 1 otherwise (the reason on stderr).
#include "logger.h"
#include "zipHandler.h"

#include <QFile>
#include <QMap>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

const QMap<QString, FolderReplacement::Step> kSteps = {
    {"fill", FolderReplacement::Step::Fill},         {"carry-over", FolderReplacement::Step::CarryOver},
    {"set-aside", FolderReplacement::Step::SetAside}, {"put-in-place", FolderReplacement::Step::PutInPlace},
    {"move-links", FolderReplacement::Step::MoveLinks}, {"retire", FolderReplacement::Step::Retire},
    {"remove-old", FolderReplacement::Step::RemoveOld},
};
const int kHoldLimitMs = 120000;

void waitFor(const QString &file)
{
    QFile reached(file + ".reached");
    reached.open(QIODevice::WriteOnly);
    reached.close();
    for (int waited = 0; !QFile::exists(file) && waited < kHoldLimitMs; waited += 10)
        QThread::msleep(10);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    Logger::instance(true);
    const QString action = argc > 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    const FolderReplacement::Step stop = argc > 4 ? kSteps.value(QString::fromLocal8Bit(argv[4])) : FolderReplacement::Step::Fill;
    const QString file = argc > 5 ? QString::fromLocal8Bit(argv[5]) : QString();
    const auto hook = [&](FolderReplacement::Step step) {
        if (action.isEmpty() || step != stop)
            return true;
        if (action == "kill")
            std::raise(SIGKILL);
        if (action == "hold")
            waitFor(file);
        return action != "fail";
    };
    QString problem;
    if (ZipHandler::unzip(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), &problem, hook))
        return 0;
    std::fprintf(stderr, "%s\n", qPrintable(problem));
    return 1;
}
