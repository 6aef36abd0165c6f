// The single-instance guard between processes: a live holder keeps every other copy out, and a
// holder that is gone, however it ended and whoever it ran as, keeps nobody out.
#include "isolated_user.h"

#include <QProcess>
#include <QTest>

#include <csignal>

namespace {

const QString kHolder = QStringLiteral(KORVANE_HELPERS_DIR "/korvane_instance_holder");
const int kTimeoutMs = 30000;

// A holder started as this user or as the unprivileged one, once it has said whether it got the guard.
std::unique_ptr<QProcess> startHolder(const IsolatedUser &user, bool unprivileged, QString *answer)
{
    std::unique_ptr<QProcess> holder = unprivileged ? user.startUnprivileged(kHolder, {}) : user.start(kHolder, {});
    holder->waitForReadyRead(kTimeoutMs);
    *answer = QString::fromUtf8(holder->readLine()).trimmed();
    return holder;
}

void endHolder(QProcess &holder, bool kill)
{
    if (kill)
        ::kill(pid_t(holder.processId()), SIGKILL);
    else
        holder.closeWriteChannel();
    holder.waitForFinished(kTimeoutMs);
}

} // namespace

class InstanceGuardTest : public QObject
{
    Q_OBJECT

private slots:
    void liveHolderKeepsOthersOut();
    void goneHolderKeepsNobodyOut_data();
    void goneHolderKeepsNobodyOut();
};

void InstanceGuardTest::liveHolderKeepsOthersOut()
{
    IsolatedUser user;
    QString first, second;
    const auto holder = startHolder(user, false, &first);
    QCOMPARE(first, QStringLiteral("held"));
    const auto other = startHolder(user, false, &second);
    QCOMPARE(second, QStringLiteral("refused"));
    endHolder(*other, false);
    endHolder(*holder, false);
}

void InstanceGuardTest::goneHolderKeepsNobodyOut_data()
{
    QTest::addColumn<bool>("killed");
    QTest::addColumn<bool>("nextUnprivileged");
    QTest::newRow("ended, then the same user") << false << false;
    QTest::newRow("killed, then the same user") << true << false;
    // Whatever a killed run of the super-user left in the temporary folder must not look like a
    // live copy to an ordinary user who runs with that folder afterwards.
    QTest::newRow("killed, then another user") << true << true;
}

void InstanceGuardTest::goneHolderKeepsNobodyOut()
{
    QFETCH(bool, killed);
    QFETCH(bool, nextUnprivileged);
    IsolatedUser user;
    QString answer;
    const auto holder = startHolder(user, false, &answer);
    QCOMPARE(answer, QStringLiteral("held"));
    endHolder(*holder, killed);

    const auto next = startHolder(user, nextUnprivileged, &answer);
    QCOMPARE(answer, QStringLiteral("held"));
    endHolder(*next, false);
}

QTEST_GUILESS_MAIN(InstanceGuardTest)
#include "tst_instance_guard.moc"
