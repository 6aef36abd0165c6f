// The runtime folder replaced as a whole: what an existing runtime becomes for each kind of content,
// a failure at each step of the swap, a kill at each step and what the next run does with it, two
// processes unpacking into one folder, the lock file as other runs and users leave it, several
// set-aside folders of interrupted runs, and the installation folder changing while it is listed.
#include "folder_replacement.h"
#include "isolated_user.h"
#include "platform/host/file_tree_host.h"
#include "logger.h"
#include "zipHandler.h"
#include "zip_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using Step = FolderReplacement::Step;
using Snapshot = QMap<QString, QByteArray>;
Q_DECLARE_METATYPE(FolderReplacement::Step)

namespace {

const QString kHelper = QStringLiteral(KORVANE_HELPERS_DIR "/korvane_unpack_runtime");
const int kHelperTimeoutMs = 120000;

const QVector<ZipFixtureEntry> kOldRuntime = {{"bin/java.exe", "old java"}, {"lib/modules", "old modules"},
                                              {"legal/LICENSE", "old license"}};
const QVector<ZipFixtureEntry> kNewRuntime = {{"bin/java.exe", "new java"}, {"lib/modules", "new modules"},
                                              {"lib/security/cacerts", "new cacerts"}, {"legal/LICENSE", "new license"}};

Snapshot merged(Snapshot files, const Snapshot &more)
{
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        files.insert(it.key(), it.value());
    return files;
}

// Sets or clears the immutable flag, which keeps even the super-user from changing the entry or,
// on a folder, its list of entries.
bool setImmutable(const QString &path, bool immutable)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(descriptor);
    return done;
}

// A runtime of a thousand small files, "lib/part<N>" holding "<label> <N>": enough that two unpackings
// into one folder overlap.
QVector<ZipFixtureEntry> manyParts(const char *label)
{
    QVector<ZipFixtureEntry> parts;
    for (int i = 0; i < 1000; ++i)
        parts.append({QStringLiteral("lib/part%1").arg(i), QByteArray(label) + ' ' + QByteArray::number(i)});
    return parts;
}

} // namespace

class RuntimeReplacementTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void existingRuntime_data();
    void existingRuntime();
    void linkMadeWhileUnpacking();
    void failureAtEachStep_data();
    void failureAtEachStep();
    void killAtEachStep_data();
    void killAtEachStep();
    void twoProcessesTakeTurns();
    void twoProcessesStartedTogether();
    void wipeRemovesLeftFolders();
    void entriesThatCannotBeCarriedOver_data();
    void entriesThatCannotBeCarriedOver();
    void setAsideFolderKeptUntilCarriedOver();
    void linksAreMovedNotCopied_data();
    void linksAreMovedNotCopied();
    void lockWithoutLiveHolderIsTaken_data();
    void lockWithoutLiveHolderIsTaken();
    void lockFileMadeButNotYetLocked();
    void lockThatIsNotAFile_data();
    void lockThatIsNotAFile();
    void anotherUsersLockFile_data();
    void anotherUsersLockFile();
    void closeEndsTheWaitForAnotherUnpacking();
    void newestSetAsideFolderIsPutBack_data();
    void newestSetAsideFolderIsPutBack();
    void setAsideFolderWithOtherContentIsKept();
    void installFolderChangedWhileListed_data();
    void installFolderChangedWhileListed();

private:
    QString archive(const QString &name, const QVector<ZipFixtureEntry> &entries);
    // The target's folder holds the runtime folder and nothing of an unpacking.
    void verifyNothingLeftBeside();
    std::unique_ptr<QProcess> runHelper(const IsolatedUser &user, const QString &archivePath, const QStringList &stop = {});

    QTemporaryDir m_tmp;
    QString m_target;
    LogTail m_log;
};

void RuntimeReplacementTest::initTestCase()
{
    qputenv("TMPDIR", QFile::encodeName(m_tmp.filePath("tmpdir")));
    QDir().mkpath(m_tmp.filePath("tmpdir"));
    QVERIFY(!Logger::instance(true).isDisabled());
    m_log = LogTail(Logger::currentLogPath());
    // The unprivileged user of the permission cases passes through to its own folders below.
    for (const QString &folder : {m_tmp.path(), m_tmp.filePath("tmpdir")})
        QVERIFY(QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ExeOther | QFileDevice::ReadOther));
}

void RuntimeReplacementTest::init()
{
    static int round = 0;
    m_target = m_tmp.filePath(QStringLiteral("install %1/Korvane/bootstrap").arg(++round));
    QVERIFY(QDir().mkpath(QFileInfo(m_target).path()));
    m_log.newMessages();
}

QString RuntimeReplacementTest::archive(const QString &name, const QVector<ZipFixtureEntry> &entries)
{
    const QString path = m_tmp.filePath("archives/" + name + ".zip");
    if (!QFile::exists(path) && !writeZip(path, entries))
        return {};
    return path;
}

void RuntimeReplacementTest::verifyNothingLeftBeside()
{
    const QString parent = QFileInfo(m_target).path();
    QStringList beside = QDir(parent).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
    // The lock file stays for good, a plain file.
    if (beside.removeAll(".bootstrap.lock"))
        QVERIFY(QFileInfo(parent + "/.bootstrap.lock").isFile() && !QFileInfo(parent + "/.bootstrap.lock").isSymLink());
    QCOMPARE(beside, QFileInfo::exists(m_target) ? QStringList{"bootstrap"} : QStringList());
}

std::unique_ptr<QProcess> RuntimeReplacementTest::runHelper(const IsolatedUser &user, const QString &archivePath,
                                                            const QStringList &stop)
{
    auto process = user.start(kHelper, QStringList{archivePath, m_target} + stop);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    return process;
}

void RuntimeReplacementTest::existingRuntime_data()
{
    QTest::addColumn<QString>("content"); // what the runtime folder holds before
    QTest::addColumn<QString>("outcome"); // "new": the new runtime whole; else the refusal, old untouched

    QTest::newRow("no runtime yet") << "none" << "new";
    QTest::newRow("old files the package replaces") << "old runtime" << "new";
    QTest::newRow("old extras stay") << "extras" << "new";
    QTest::newRow("read-only entries, old and new") << "read-only" << "new";
    QTest::newRow("a file where the package has a folder")
        << "file for folder" << "Refusing to unzip $archive: $target/lib/security: a file is in the way of the package's folder";
    QTest::newRow("a folder where the package has a file")
        << "folder for file" << "Refusing to unzip $archive: $target/bin/java.exe: a folder is in the way of the package's file";
    QTest::newRow("an entry that cannot be replaced")
        << "unchangeable folder" << "Could not unzip $archive: $target/lib is read-only";
    QTest::newRow("a link where the package has a file")
        << "link" << "Refusing to unzip $archive: $target/bin/java.exe is a link; nothing is unpacked through a link";
}

// The runtime folder is the whole new runtime with the old one's other entries, or exactly the old
// one with the reason logged; nothing of the unpacking stays beside it.
void RuntimeReplacementTest::existingRuntime()
{
    QFETCH(QString, content);
    QFETCH(QString, outcome);

    QVector<ZipFixtureEntry> package = kNewRuntime;
    Snapshot extras;
    if (content != "none")
        QVERIFY(ZipHandler::unzip(archive("old", kOldRuntime), m_target));
    if (content == "extras") {
        extras = {{"notes.txt", "the user's"}, {"lib/ext/plugin.jar", "the user's"}, {".hidden", "the user's"}};
        for (auto it = extras.cbegin(); it != extras.cend(); ++it)
            QVERIFY(writeFile(m_target + "/" + it.key(), it.value()));
    } else if (content == "read-only") {
        package.append({"lib/tzdb.dat", "new tzdb", false, true});
        QVERIFY(ZipHandler::unzip(archive("old read-only", kOldRuntime + QVector<ZipFixtureEntry>{{"lib/tzdb.dat", "old tzdb", false, true}}),
                                  m_target));
        QVERIFY(!(QFileInfo(m_target + "/lib/tzdb.dat").permissions() & QFileDevice::WriteOwner));
    } else if (content == "file for folder") {
        QVERIFY(writeFile(m_target + "/lib/security", "the user's"));
    } else if (content == "folder for file") {
        QVERIFY(QFile::remove(m_target + "/bin/java.exe"));
        QVERIFY(writeFile(m_target + "/bin/java.exe/inside", "the user's"));
    } else if (content == "link") {
        QVERIFY(QFile::remove(m_target + "/bin/java.exe"));
        QVERIFY(QFile::link(m_tmp.filePath("elsewhere"), m_target + "/bin/java.exe"));
    }
    const auto thaw = qScopeGuard([&] { setImmutable(m_target + "/lib", false); });
    // Needs the right to set the flag (the super-user outside a user namespace) and a file system with it.
    if (content == "unchangeable folder" && !setImmutable(m_target + "/lib", true))
        QSKIP("the immutable flag cannot be set here");

    const Snapshot before = contentOf(m_target);
    const QString archivePath = archive(QTest::currentDataTag(), package);
    m_log.newMessages();
    QString problem;
    const bool unpacked = ZipHandler::unzip(archivePath, m_target, &problem);
    const QStringList lines = m_log.newMessages();

    if (outcome == "new") {
        QVERIFY2(unpacked, qPrintable(problem));
        QCOMPARE(contentOf(m_target), merged(contentOf(package), extras));
        QCOMPARE(lines.last(), "[INFO ] [ZipHandler] Unzipped " + archivePath + " to " + m_target);
    } else {
        outcome.replace("$archive", archivePath).replace("$target", m_target);
        QVERIFY(!unpacked);
        QVERIFY2(lines.contains("[ERROR] [ZipHandler] " + outcome), qPrintable(lines.join('\n')));
        QVERIFY(outcome.endsWith(": " + problem));
        QCOMPARE(contentOf(m_target), before);
    }
    if (content == "link")
        QCOMPARE(QFileInfo(m_target + "/bin/java.exe").symLinkTarget(), m_tmp.filePath("elsewhere"));
    verifyNothingLeftBeside();
}

// A link put in the old folder after the package was unpacked is still found right before the swap,
// and the old folder is kept with it.
void RuntimeReplacementTest::linkMadeWhileUnpacking()
{
    QVERIFY(ZipHandler::unzip(archive("old", kOldRuntime), m_target));
    const QString outside = m_tmp.filePath("outside of the runtime");
    QVERIFY(writeFile(outside + "/keep.txt", "the user's"));
    const auto linkLib = [&](Step step) {
        if (step == Step::CarryOver) {
            QDir(m_target + "/lib").removeRecursively();
            QFile::link(outside, m_target + "/lib");
        }
        return true;
    };
    QString problem;
    QVERIFY(!ZipHandler::unzip(archive("new", kNewRuntime), m_target, &problem, linkLib));
    QCOMPARE(problem, m_target + "/lib is a link; nothing is unpacked through a link");
    QCOMPARE(QFileInfo(m_target + "/lib").symLinkTarget(), outside);
    QCOMPARE(contentOf(outside), (Snapshot{{"keep.txt", "the user's"}}));
    QCOMPARE(readTextFile(m_target + "/bin/java.exe"), QStringLiteral("old java"));
    verifyNothingLeftBeside();
}

void RuntimeReplacementTest::failureAtEachStep_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("replaced"); // the new runtime is in place despite the failure
    QTest::addColumn<QString>("reason");
    QTest::newRow("unpacking") << Step::Fill << false << "the archive cannot be extracted";
    QTest::newRow("carrying the extras over") << Step::CarryOver << false << "the old folder's other entries were not copied";
    QTest::newRow("setting the old folder aside") << Step::SetAside << false << "$target cannot be set aside: stopped before this step";
    QTest::newRow("putting the new folder in place")
        << Step::PutInPlace << false << "$staging cannot be moved to $target: stopped before this step";
    QTest::newRow("clearing the old folder away") << Step::Retire << true << QString();
    QTest::newRow("removing the old folder") << Step::RemoveOld << true << QString();
}

// A failure up to the swap leaves the old runtime exactly as it was; once the new one is in place,
// what stays of the old one is cleared away by the next run.
void RuntimeReplacementTest::failureAtEachStep()
{
    QFETCH(Step, step);
    QFETCH(bool, replaced);
    QFETCH(QString, reason);

    QVERIFY(ZipHandler::unzip(archive("old", kOldRuntime), m_target));
    QVERIFY(writeFile(m_target + "/notes.txt", "the user's"));
    const Snapshot old = contentOf(m_target);
    QString staging;
    const auto failAt = [&](Step current) {
        if (staging.isEmpty()) {
            const QStringList found = QDir(QFileInfo(m_target).path()).entryList({".unpacking-bootstrap-*"}, QDir::Dirs | QDir::Hidden);
            if (!found.isEmpty())
                staging = QFileInfo(m_target).path() + "/" + found.first();
        }
        return current != step;
    };
    const QString newArchive = archive("new", kNewRuntime);
    m_log.newMessages();
    QString problem;
    QCOMPARE(ZipHandler::unzip(newArchive, m_target, &problem, failAt), replaced);
    reason.replace("$target", m_target).replace("$staging", staging);
    QCOMPARE(problem, reason);

    Snapshot expectedNew = contentOf(kNewRuntime);
    expectedNew.insert("notes.txt", "the user's");
    if (!replaced) {
        QCOMPARE(contentOf(m_target), old);
        verifyNothingLeftBeside();
        return;
    }
    QCOMPARE(contentOf(m_target), expectedNew);
    QVERIFY(m_log.newMessages().filter(QRegularExpression("^\\[WARN \\] \\[ZipHandler\\] Could not (remove|clear away) ")).size() == 1);
    // The next run clears away what stayed, then replaces the runtime once more.
    QVERIFY(ZipHandler::unzip(newArchive, m_target));
    QCOMPARE(contentOf(m_target), expectedNew);
    verifyNothingLeftBeside();
}

void RuntimeReplacementTest::killAtEachStep_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("left");  // what the kill leaves in the runtime folder: "old", "new" or "none"
    QTest::addColumn<QString>("after"); // what it is after the next run has started: "old" or "new"
    QTest::newRow("unpacking") << "fill" << "old" << "old";
    QTest::newRow("carrying the extras over") << "carry-over" << "old" << "old";
    QTest::newRow("setting the old folder aside") << "set-aside" << "old" << "old";
    QTest::newRow("putting the new folder in place") << "put-in-place" << "none" << "old";
    QTest::newRow("clearing the old folder away") << "retire" << "new" << "new";
    QTest::newRow("removing the old folder") << "remove-old" << "new" << "new";
}

// A run killed before any step leaves the old runtime whole, the new one whole, or the old one set
// aside beside a missing folder; the next run puts that back before anything else, and clears
// away every folder the killed run made (the old runtime beside the new one once it has ended).
void RuntimeReplacementTest::killAtEachStep()
{
    QFETCH(QString, step);
    QFETCH(QString, left);
    QFETCH(QString, after);

    QVERIFY(ZipHandler::unzip(archive("old", kOldRuntime), m_target));
    QVERIFY(writeFile(m_target + "/notes.txt", "the user's"));
    Snapshot old = contentOf(m_target);
    Snapshot fresh = contentOf(kNewRuntime);
    fresh.insert("notes.txt", "the user's");
    const QMap<QString, Snapshot> runtimes{{"old", old}, {"new", fresh}, {"none", Snapshot()}};

    const IsolatedUser user;
    auto killed = runHelper(user, archive("new", kNewRuntime), {"kill", step});
    QVERIFY(killed->waitForFinished(kHelperTimeoutMs));
    QCOMPARE(killed->exitStatus(), QProcess::CrashExit);
    QCOMPARE(contentOf(m_target), runtimes.value(left));
    QCOMPARE(QFileInfo::exists(m_target), left != "none");

    // The next run, stopped before it unpacks anything: only what it does first remains.
    auto next = runHelper(user, archive("new", kNewRuntime), {"fail", "fill"});
    QVERIFY(next->waitForFinished(kHelperTimeoutMs));
    QCOMPARE(next->exitCode(), 1);
    QCOMPARE(contentOf(m_target), runtimes.value(after));
    // The old runtime set aside beside the new one differs from it in its files: it goes only once
    // a replacement has ended.
    const QString parent = QFileInfo(m_target).path();
    QCOMPARE(QDir(parent).entryList({".previous-bootstrap-*"}, QDir::Dirs | QDir::Hidden).size(), step == "retire" ? 1 : 0);
    if (step != "retire")
        verifyNothingLeftBeside();
    if (left == "none")
        QVERIFY2(user.log().contains(QRegularExpression("\\[INFO \\] \\[ZipHandler\\] Put back " + QRegularExpression::escape(m_target)
                                                        + " from .*/\\.previous-bootstrap-[0-9a-f]+, left by an interrupted unpacking")),
                 qPrintable(user.log()));

    // And a whole run after it replaces the runtime.
    auto whole = runHelper(user, archive("new", kNewRuntime));
    QVERIFY(whole->waitForFinished(kHelperTimeoutMs));
    QCOMPARE(whole->exitCode(), 0);
    QCOMPARE(contentOf(m_target), fresh);
    verifyNothingLeftBeside();
}

// Two installations into one shared folder: the second waits for the first to end its swap, then
// unpacks over the first one's runtime; both end with a whole runtime.
void RuntimeReplacementTest::twoProcessesTakeTurns()
{
    const QVector<ZipFixtureEntry> first = manyParts("first");
    const QVector<ZipFixtureEntry> second = manyParts("second");
    const IsolatedUser firstUser;
    const IsolatedUser secondUser;
    const QString release = m_tmp.filePath("release first");
    auto one = runHelper(firstUser, archive("first", first), {"hold", "put-in-place", release});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(release + ".reached"), kHelperTimeoutMs);

    // The first run holds the lock with its new tree made; the second waits for it.
    auto two = runHelper(secondUser, archive("second", second));
    QTRY_VERIFY_WITH_TIMEOUT(secondUser.log().contains("[INFO ] [ZipHandler] Waiting for another unpacking into " + m_target + " to end"),
                             kHelperTimeoutMs);
    QCOMPARE(two->state(), QProcess::Running);
    QVERIFY(writeFile(release));

    QVERIFY(one->waitForFinished(kHelperTimeoutMs));
    QVERIFY(two->waitForFinished(kHelperTimeoutMs));
    QCOMPARE(one->exitCode(), 0);
    QCOMPARE(two->exitCode(), 0);
    QCOMPARE(contentOf(m_target), contentOf(second));
    verifyNothingLeftBeside();
}

// Started together, without any pause: whichever goes second, the runtime is one of the two whole.
void RuntimeReplacementTest::twoProcessesStartedTogether()
{
    const QVector<ZipFixtureEntry> first = manyParts("first");
    const QVector<ZipFixtureEntry> second = manyParts("second");
    QVERIFY(ZipHandler::unzip(archive("old", kOldRuntime), m_target));
    const IsolatedUser firstUser;
    const IsolatedUser secondUser;
    auto one = runHelper(firstUser, archive("first", first));
    auto two = runHelper(secondUser, archive("second", second));
    QVERIFY(one->waitForFinished(kHelperTimeoutMs));
    QVERIFY(two->waitForFinished(kHelperTimeoutMs));
    QCOMPARE(one->exitCode(), 0);
    QCOMPARE(two->exitCode(), 0);
    const Snapshot old = contentOf(kOldRuntime);
    const Snapshot result = contentOf(m_target);
    QVERIFY(result == merged(old, contentOf(first)) || result == merged(old, contentOf(second)));
    verifyNothingLeftBeside();
}

// The wipe of an installation takes this installer's folders beside the runtime along, unless a
// live run holds them.
void RuntimeReplacementTest::wipeRemovesLeftFolders()
{
    QVERIFY(ZipHandler::unzip(archive("old", kOldRuntime), m_target));
    const IsolatedUser user;
    auto killed = runHelper(user, archive("new", kNewRuntime), {"kill", "remove-old"});
    QVERIFY(killed->waitForFinished(kHelperTimeoutMs));
    const QString parent = QFileInfo(m_target).path();
    QVERIFY(QDir(parent).entryList({".removing-bootstrap-*"}, QDir::Dirs | QDir::Hidden).size() == 1);
    const QString someoneElses = parent + "/.removing-bootstrap-notes";
    QVERIFY(writeFile(someoneElses + "/keep.txt"));

    // A live run: nothing of it is touched.
    const QString release = m_tmp.filePath("release wipe");
    auto live = runHelper(user, archive("new", kNewRuntime), {"hold", "carry-over", release});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(release + ".reached"), kHelperTimeoutMs);
    FolderReplacement::removeLeftovers(m_target);
    QCOMPARE(QDir(parent).entryList({".unpacking-bootstrap-*"}, QDir::Dirs | QDir::Hidden).size(), 1);
    QVERIFY(writeFile(release));
    QVERIFY(live->waitForFinished(kHelperTimeoutMs));

    killed = runHelper(user, archive("new", kNewRuntime), {"kill", "remove-old"});
    QVERIFY(killed->waitForFinished(kHelperTimeoutMs));
    FolderReplacement::removeLeftovers(m_target);
    QStringList beside = QDir(parent).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
    QCOMPARE(beside, (QStringList{".removing-bootstrap-notes", "bootstrap"}));
}

void RuntimeReplacementTest::entriesThatCannotBeCarriedOver_data()
{
    QTest::addColumn<QString>("entry");  // what the user put in the old runtime
    QTest::addColumn<QString>("reason"); // the refusal; the old runtime stays as it was
    QTest::newRow("a folder its owner may not list")
        << "unreadable folder" << "$target/mods cannot be read: Permission denied";
    QTest::newRow("a named pipe")
        << "pipe" << "$target/userpipe is not a file, a folder or a link (a pipe, a device or a socket); move it out "
                     "of the folder to let the runtime be replaced";
}

// What the old runtime holds beyond the package goes with the old folder unless it is carried over
// whole: a folder the run cannot read, or an entry it cannot copy, refuses the replacement before
// anything moves. Run as an ordinary user, whom permissions bind.
void RuntimeReplacementTest::entriesThatCannotBeCarriedOver()
{
    QFETCH(QString, entry);
    QFETCH(QString, reason);
    QVERIFY(ZipHandler::unzip(archive("old", kOldRuntime), m_target));
    QVERIFY(writeFile(m_target + "/mods/save1.dat", "precious"));
    QVERIFY(IsolatedUser::giveToUnprivileged(QFileInfo(m_target).path()));
    if (entry == "unreadable folder")
        QVERIFY(QFile::setPermissions(m_target + "/mods", QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(m_target + "/userpipe").constData(), 0600), 0);
    const auto readable = qScopeGuard([&] { QFile::setPermissions(m_target + "/mods", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner); });
    const Snapshot before = contentOf(m_target);

    const IsolatedUser user;
    auto run = user.startUnprivileged(kHelper, {archive("new", kNewRuntime), m_target});
    QVERIFY(run->waitForFinished(kHelperTimeoutMs));
    QCOMPARE(run->exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(run->readAllStandardError()).trimmed(), reason.replace("$target", m_target));
    QCOMPARE(contentOf(m_target), before);
    QCOMPARE(readTextFile(m_target + "/mods/save1.dat"), QStringLiteral("precious"));
    verifyNothingLeftBeside();
}

// A set-aside folder beside a folder made since holds what nothing else does: the next replacement
// carries it over, and only then does it go.
void RuntimeReplacementTest::setAsideFolderKeptUntilCarriedOver()
{
    QVERIFY(ZipHandler::unzip(archive("old", kOldRuntime), m_target));
    QVERIFY(writeFile(m_target + "/notes.txt", "the user's"));
    const IsolatedUser user;
    auto killed = runHelper(user, archive("new", kNewRuntime), {"kill", "put-in-place"});
    QVERIFY(killed->waitForFinished(kHelperTimeoutMs));
    QVERIFY(!QFileInfo::exists(m_target));
    // Something makes the runtime folder again before the next run.
    QVERIFY(writeFile(m_target + "/made-later.txt", "a tool's"));

    auto stopped = runHelper(user, archive("new", kNewRuntime), {"fail", "fill"});
    QVERIFY(stopped->waitForFinished(kHelperTimeoutMs));
    const QString parent = QFileInfo(m_target).path();
    QCOMPARE(QDir(parent).entryList({".previous-bootstrap-*"}, QDir::Dirs | QDir::Hidden).size(), 1);

    auto whole = runHelper(user, archive("new", kNewRuntime));
    QVERIFY(whole->waitForFinished(kHelperTimeoutMs));
    QCOMPARE(whole->exitCode(), 0);
    Snapshot expected = contentOf(kNewRuntime);
    expected.insert("notes.txt", "the user's");
    expected.insert("made-later.txt", "a tool's");
    QCOMPARE(contentOf(m_target), expected);
    verifyNothingLeftBeside();
}

void RuntimeReplacementTest::linksAreMovedNotCopied_data()
{
    QTest::addColumn<Step>("step"); // the step that fails in the first run
    QTest::addColumn<bool>("replaced");
    QTest::newRow("no failure") << Step::RemoveOld << true;
    QTest::newRow("setting the old folder aside") << Step::SetAside << false;
    QTest::newRow("putting the new folder in place") << Step::PutInPlace << false;
    QTest::newRow("moving the links") << Step::MoveLinks << true;
}

// The user's links in the old folder are the very same entries in the new one, renamed rather than
// made anew (Windows lets no ordinary user make a link). Until the new folder is in place they stay
// where they were; one that could not be moved keeps its old folder aside for the next run.
void RuntimeReplacementTest::linksAreMovedNotCopied()
{
    QFETCH(Step, step);
    QFETCH(bool, replaced);

    QVERIFY(ZipHandler::unzip(archive("old", kOldRuntime), m_target));
    QVERIFY(writeFile(m_target + "/notes.txt", "the user's"));
    const QString outside = m_tmp.filePath(QStringLiteral("outside %1").arg(QTest::currentDataTag()));
    QVERIFY(writeFile(outside + "/mods/save.dat", "the user's save"));
    QVERIFY(QDir().mkpath(m_target + "/lib/ext"));
    // Where each link points: a folder, a file, and nothing at all.
    const QMap<QString, QString> links{{"mods", outside + "/mods"},
                                       {"lib/ext/save.dat", outside + "/mods/save.dat"},
                                       {"dangling", outside + "/missing"}};
    QMap<QString, ino_t> identity;
    for (auto link = links.cbegin(); link != links.cend(); ++link) {
        QVERIFY(QFile::link(link.value(), m_target + "/" + link.key()));
        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(m_target + "/" + link.key()).constData(), &status), 0);
        identity.insert(link.key(), status.st_ino);
    }
    const auto verifyLinks = [&](const QString &folder) {
        for (auto link = links.cbegin(); link != links.cend(); ++link) {
            const QString path = folder + "/" + link.key();
            QVERIFY2(QFileInfo(path).isSymLink(), qPrintable(path));
            QCOMPARE(QFileInfo(path).symLinkTarget(), link.value());
            struct stat status {};
            QCOMPARE(::lstat(QFile::encodeName(path).constData(), &status), 0);
            QVERIFY2(status.st_ino == identity.value(link.key()), qPrintable(path + " is not the user's link"));
        }
        QCOMPARE(readTextFile(outside + "/mods/save.dat"), QStringLiteral("the user's save"));
        QCOMPARE(readTextFile(m_target + "/notes.txt"), QStringLiteral("the user's"));
    };

    const QString newArchive = archive("new", kNewRuntime);
    QString problem;
    QCOMPARE(ZipHandler::unzip(newArchive, m_target, &problem, [&](Step current) { return current != step; }), replaced);
    QCOMPARE(readTextFile(m_target + "/bin/java.exe"), replaced ? QStringLiteral("new java") : QStringLiteral("old java"));
    // A link that could not be moved: its old folder waits aside, the link in it, for the next run.
    const QString parent = QFileInfo(m_target).path();
    const QStringList aside = QDir(parent).entryList({".previous-bootstrap-*"}, QDir::Dirs | QDir::Hidden);
    QCOMPARE(aside.size(), step == Step::MoveLinks ? 1 : 0);
    verifyLinks(aside.isEmpty() ? m_target : parent + "/" + aside.first());
    if (QTest::currentTestFailed())
        return;

    QVERIFY(ZipHandler::unzip(newArchive, m_target, &problem));
    QCOMPARE(readTextFile(m_target + "/bin/java.exe"), QStringLiteral("new java"));
    verifyLinks(m_target);
    if (QTest::currentTestFailed())
        return;
    verifyNothingLeftBeside();
}

void RuntimeReplacementTest::lockWithoutLiveHolderIsTaken_data()
{
    QTest::addColumn<QString>("owner"); // whom the lock file names
    QTest::newRow("nobody: an empty file") << "empty";
    QTest::newRow("the run itself") << "self";
    QTest::newRow("another program") << "other program";
}

// A lock file that no running unpacking holds is taken at once, whoever it names, and stays.
void RuntimeReplacementTest::lockWithoutLiveHolderIsTaken()
{
    QFETCH(QString, owner);
    QProcess other;
    QByteArray content;
    if (owner == "self") {
        content = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                  + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    } else if (owner == "other program") {
        other.start("sleep", {"600"});
        QVERIFY(other.waitForStarted());
        content = QByteArray::number(other.processId()) + "\nkorvane_unpack_runtime\n" + QSysInfo::machineHostName().toUtf8() + '\n';
    }
    const auto endOther = qScopeGuard([&] { other.kill(); other.waitForFinished(); });
    const QString lock = QFileInfo(m_target).path() + "/.bootstrap.lock";
    QVERIFY(writeFile(lock, content));

    QVERIFY(ZipHandler::unzip(archive("new", kNewRuntime), m_target));
    QCOMPARE(contentOf(m_target), contentOf(kNewRuntime));
    QVERIFY(!m_log.newMessages().join('\n').contains("Waiting for another unpacking"));
    QVERIFY(QFileInfo(lock).isFile());
    verifyNothingLeftBeside();
}

// A run that has made the lock file but not yet locked it, as every run is for a moment: a second
// run locks that very file (never one of its own in its place), so the first, once it gets to
// locking, finds it held and waits.
void RuntimeReplacementTest::lockFileMadeButNotYetLocked()
{
    const QByteArray lock = QFile::encodeName(QFileInfo(m_target).path() + "/.bootstrap.lock");
    const int first = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(first >= 0);
    const auto closeFirst = qScopeGuard([&] { ::close(first); });

    const IsolatedUser user;
    const QString release = m_tmp.filePath("release second");
    auto second = runHelper(user, archive("new", kNewRuntime), {"hold", "fill", release});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(release + ".reached"), kHelperTimeoutMs);

    QCOMPARE(::flock(first, LOCK_EX | LOCK_NB), -1);
    QCOMPARE(errno, EWOULDBLOCK);
    struct stat opened {}, named {};
    QCOMPARE(::fstat(first, &opened), 0);
    QCOMPARE(::stat(lock.constData(), &named), 0);
    QCOMPARE(named.st_ino, opened.st_ino);
    QVERIFY(!user.log().contains("Took over"));

    QVERIFY(writeFile(release));
    QVERIFY(second->waitForFinished(kHelperTimeoutMs));
    QCOMPARE(second->exitCode(), 0);
    // Its holder gone, the lock is free; the file is the same.
    QCOMPARE(::flock(first, LOCK_EX | LOCK_NB), 0);
    QCOMPARE(::stat(lock.constData(), &named), 0);
    QCOMPARE(named.st_ino, opened.st_ino);
    QCOMPARE(contentOf(m_target), contentOf(kNewRuntime));
}

void RuntimeReplacementTest::lockThatIsNotAFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a named pipe") << "pipe";
    QTest::newRow("a link to a file elsewhere") << "link";
    QTest::newRow("a folder") << "folder";
}

// A lock path that names anything but a plain file is refused at once with the reason; a pipe is
// never opened for writing (that would wait for a reader for ever), a link never followed.
void RuntimeReplacementTest::lockThatIsNotAFile()
{
    QFETCH(QString, kind);
    QVERIFY(ZipHandler::unzip(archive("old", kOldRuntime), m_target));
    const QString lock = QFileInfo(m_target).path() + "/.bootstrap.lock";
    QVERIFY(!QFileInfo::exists(lock) || QFile::remove(lock));
    const QString elsewhere = m_tmp.filePath(QStringLiteral("elsewhere %1").arg(QTest::currentDataTag()));
    QVERIFY(writeFile(elsewhere, "someone else's"));
    if (kind == "pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
    else if (kind == "link")
        QVERIFY(QFile::link(elsewhere, lock));
    else
        QVERIFY(QDir().mkpath(lock + "/inside"));

    const IsolatedUser user;
    auto run = runHelper(user, archive("new", kNewRuntime));
    const bool ended = run->waitForFinished(kHelperTimeoutMs);
    if (!ended)
        run->kill();
    QVERIFY2(ended, "the run did not end");
    QCOMPARE(run->exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(run->readAllStandardError()).trimmed(),
             lock + " is not a file (a link, a folder, a pipe, a device or a socket); move it out of the folder to let "
                    "the runtime be replaced");
    QVERIFY2(user.log().contains("[ERROR] [ZipHandler] Refusing to unzip "), qPrintable(user.log()));
    QCOMPARE(contentOf(m_target), contentOf(kOldRuntime));
    QCOMPARE(readTextFile(elsewhere), QStringLiteral("someone else's"));
    QCOMPARE(QFileInfo(lock).isSymLink(), kind == "link");
    QCOMPARE(QFileInfo(lock).isDir(), kind == "folder");
}

void RuntimeReplacementTest::anotherUsersLockFile_data()
{
    QTest::addColumn<bool>("usersFolder"); // the installation folder is the user's
    QTest::newRow("in the user's folder: taken") << true;
    QTest::newRow("in another user's folder: refused") << false;
}

// Another user's lock file, left by a run of theirs that was killed: taken at once in the user's
// own folder; in a folder that is not the user's, refused at once for the reason it is refused
// without a lock file. Run as an ordinary user, whom permissions bind.
void RuntimeReplacementTest::anotherUsersLockFile()
{
    QFETCH(bool, usersFolder);
    const QString parent = QFileInfo(m_target).path();
    const QString lock = parent + "/.bootstrap.lock";
    if (usersFolder)
        QVERIFY(IsolatedUser::giveToUnprivileged(parent));
    const IsolatedUser user;
    const auto runAsUser = [&] {
        auto run = user.startUnprivileged(kHelper, {archive("new", kNewRuntime), m_target});
        const bool ended = run->waitForFinished(kHelperTimeoutMs);
        if (!ended)
            run->kill();
        return std::make_pair(ended ? run->exitCode() : -1, QString::fromLocal8Bit(run->readAllStandardError()).trimmed());
    };
    const auto withoutLock = usersFolder ? std::make_pair(0, QString()) : runAsUser();

    // Left by the other user's killed run: theirs, readable by all, writable by them alone.
    QVERIFY(writeFile(lock, QByteArray()));
    QCOMPARE(::chown(QFile::encodeName(lock).constData(), 0, 0), 0);
    QVERIFY(QFile::setPermissions(lock, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                            | QFileDevice::ReadOther));
    const auto withLock = runAsUser();
    QVERIFY2(!user.log().contains("Waiting for another unpacking"), qPrintable(user.log()));
    QCOMPARE(withLock, withoutLock);
    if (usersFolder) {
        QCOMPARE(contentOf(m_target), contentOf(kNewRuntime));
        verifyNothingLeftBeside();
    } else {
        QCOMPARE(withLock.second, "the lock " + lock + " cannot be made: Permission denied");
        QVERIFY(!QFileInfo::exists(m_target));
    }
}

// A close while another run holds the lock ends the wait at once: nothing of this run is under way.
void RuntimeReplacementTest::closeEndsTheWaitForAnotherUnpacking()
{
    const IsolatedUser user;
    const QString release = m_tmp.filePath("release close");
    auto holder = runHelper(user, archive("old", kOldRuntime), {"hold", "put-in-place", release});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(release + ".reached"), kHelperTimeoutMs);

    bool asked = false;
    QString problem;
    QVERIFY(!ZipHandler::unzip(archive("new", kNewRuntime), m_target, &problem, {}, [&asked] { return asked = true; }));
    QVERIFY(asked);
    QCOMPARE(problem, "the wait for another unpacking into " + m_target + " ended: the program is closing");
    QVERIFY(writeFile(release));
    QVERIFY(holder->waitForFinished(kHelperTimeoutMs));
    QCOMPARE(holder->exitCode(), 0);
    QCOMPARE(contentOf(m_target), contentOf(kOldRuntime));
}

void RuntimeReplacementTest::newestSetAsideFolderIsPutBack_data()
{
    QTest::addColumn<QString>("older");   // the random part of the older set-aside folder's name
    QTest::addColumn<QString>("newer");   // and of the newer one's
    QTest::addColumn<bool>("noted");      // the lock file notes the newer one (else only times tell)
    QTest::newRow("noted, the older first by name") << "0a0a0a0a" << "f0f0f0f0" << true;
    QTest::newRow("noted, the newer first by name") << "f0f0f0f0" << "0a0a0a0a" << true;
    QTest::newRow("by time, the older first by name") << "0a0a0a0a" << "f0f0f0f0" << false;
    QTest::newRow("by time, the newer first by name") << "f0f0f0f0" << "0a0a0a0a" << false;
}

// Two interrupted runs: the first left its old folder aside, still holding what it could not move
// yet; the user then changed the folder; the second set that aside too and was stopped before its
// new folder was in place. The next run puts back the newer one, whatever the names' order, keeps
// the older one until its other entries are carried over, and the user's change survives it all.
void RuntimeReplacementTest::newestSetAsideFolderIsPutBack()
{
    QFETCH(QString, older);
    QFETCH(QString, newer);
    QFETCH(bool, noted);
    const QString parent = QFileInfo(m_target).path();
    const QString olderFolder = parent + "/.previous-bootstrap-" + older;
    const QString newerFolder = parent + "/.previous-bootstrap-" + newer;
    for (const ZipFixtureEntry &entry : kOldRuntime)
        QVERIFY(writeFile(olderFolder + "/" + entry.name, entry.content) && writeFile(newerFolder + "/" + entry.name, entry.content));
    QVERIFY(writeFile(olderFolder + "/mods/world.txt", "the user's first world"));
    QVERIFY(writeFile(olderFolder + "/mods/only-in-older.txt", "the user's"));
    QVERIFY(writeFile(newerFolder + "/mods/world.txt", "the user's newer world"));
    const QString lock = parent + "/.bootstrap.lock";
    if (noted) {
        QVERIFY(writeFile(lock, "setting aside .previous-bootstrap-" + newer.toUtf8() + "\n"));
    } else {
        // A lock file of an earlier version, naming no folder; the older folder was last changed long ago.
        QVERIFY(writeFile(lock, "4242\nKorvaneInstaller\nhost\n"));
        for (const QString &folder : {olderFolder, olderFolder + "/mods"}) {
            const utimbuf longAgo{1000000000, 1000000000};
            QCOMPARE(::utime(QFile::encodeName(folder).constData(), &longAgo), 0);
        }
    }

    // The next run, stopped before it unpacks anything: the newer state is the folder again.
    const QString newArchive = archive("new", kNewRuntime);
    QString problem;
    QVERIFY(!ZipHandler::unzip(newArchive, m_target, &problem, [](Step step) { return step != Step::Fill; }));
    QCOMPARE(readTextFile(m_target + "/mods/world.txt"), QStringLiteral("the user's newer world"));
    QVERIFY(QFileInfo(olderFolder).isDir());

    // A whole run: the new runtime with the newer world and what only the older folder held.
    QVERIFY2(ZipHandler::unzip(newArchive, m_target, &problem), qPrintable(problem));
    Snapshot expected = contentOf(kNewRuntime);
    expected.insert("mods/world.txt", "the user's newer world");
    expected.insert("mods/only-in-older.txt", "the user's");
    QCOMPARE(contentOf(m_target), expected);
    verifyNothingLeftBeside();
}

// A set-aside folder beside a folder with the same names but other content in a file is not
// covered by it: it stays until a replacement has ended, rather than going at the start of a run
// that may still fail.
void RuntimeReplacementTest::setAsideFolderWithOtherContentIsKept()
{
    QVERIFY(ZipHandler::unzip(archive("old", kOldRuntime), m_target));
    QVERIFY(writeFile(m_target + "/mods/world.txt", "the user's first world"));
    const QString aside = QFileInfo(m_target).path() + "/.previous-bootstrap-5e5e5e5e";
    for (const ZipFixtureEntry &entry : kOldRuntime)
        QVERIFY(writeFile(aside + "/" + entry.name, entry.content));
    QVERIFY(writeFile(aside + "/mods/world.txt", "the user's newer world"));

    QString problem;
    QVERIFY(!ZipHandler::unzip(archive("new", kNewRuntime), m_target, &problem, [](Step step) { return step != Step::Fill; }));
    QCOMPARE(contentOf(aside).value("mods/world.txt"), QByteArray("the user's newer world"));
    QVERIFY2(m_log.newMessages().contains("[INFO ] [ZipHandler] Keeping " + aside + ", left by an interrupted unpacking: it holds "
                                          "entries " + m_target + " lacks, which the next replacement carries over"),
             "not kept");
}

void RuntimeReplacementTest::installFolderChangedWhileListed_data()
{
    QTest::addColumn<QString>("vanishing"); // the entry of the installation folder removed right after its name is read
    QTest::newRow("another program's file") << "Updater.exe";
    QTest::newRow("a folder of an earlier unpacking") << ".unpacking-bootstrap-7e7e7e7e";
}

// Other programs (and the installer's own copy step) make and remove files in the installation
// folder while the runtime is replaced: an entry that vanishes while that folder is listed is
// passed over, and only the installer's own names there are acted on.
void RuntimeReplacementTest::installFolderChangedWhileListed()
{
    QFETCH(QString, vanishing);
    QVERIFY(ZipHandler::unzip(archive("old", kOldRuntime), m_target));
    const QString parent = QFileInfo(m_target).path();
    const QString path = parent + "/" + vanishing;
    QVERIFY(vanishing.startsWith('.') ? QDir().mkpath(path) : writeFile(path, "the updater"));
    int removed = 0;
    platform::setListingObserver([&](const std::wstring &directory, const std::wstring &name) {
        if (QDir::cleanPath(QString::fromStdWString(directory)) != parent || QString::fromStdWString(name) != vanishing)
            return;
        if (vanishing.startsWith('.') ? QDir(parent).rmdir(vanishing) : QFile::remove(path))
            ++removed;
    });
    const auto stopObserving = qScopeGuard([] { platform::setListingObserver({}); });

    QString problem;
    QVERIFY2(ZipHandler::unzip(archive("new", kNewRuntime), m_target, &problem), qPrintable(problem));
    QVERIFY(removed > 0);
    QCOMPARE(contentOf(m_target), contentOf(kNewRuntime));
    verifyNothingLeftBeside();
}

QTEST_GUILESS_MAIN(RuntimeReplacementTest)
#include "tst_runtime_replacement.moc"
