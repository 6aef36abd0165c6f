// Folder removal, the wipe of an installation folder, shortcut files and the proxy-settings
// opener, on real files and real processes.
#include "isolated_user.h"
#include "logger.h"
#include "platform/file_tree.h"
#include "win_manager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// QFileInfo::exists follows a link to its target, so it is false for a dangling link. The second
// check counts the link itself, so a test that expects a folder to be gone also notices a link
// left behind.
bool exists(const QString &path)
{
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink();
}

// Read afresh on each call and not cut per test, so callers search for lines that contain a path
// from their own work folder, which earlier tests cannot have written.
QString log()
{
    return readTextFile(Logger::currentLogPath());
}

} // namespace

class ShellOperationsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls this before every test function and again before every data row, so the rows
    // of one table never see each other's files.
    void init();

    void missingFolderCountsAsRemoved();
    void treeIsRemoved();
    void hiddenEntryKeepsTheFolder();
    void failureStopsTheWalk();
    void linksAreRemovedNotFollowed();
    void linkedFolderItselfIsRemovedAsALink_data();
    void linkedFolderItselfIsRemovedAsALink();

    void wipeKeepsTheUsersFiles_data();
    void wipeKeepsTheUsersFiles();

    void shortcutPointsAtTheTarget();
    void shortcutPathLengthIsCountedInUtf16Units_data();
    void shortcutPathLengthIsCountedInUtf16Units();
    void shortcutThatCannotBeSavedIsReported();

    void proxySettingsFallBackOnlyWhenTheFirstCannotStart_data();
    void proxySettingsFallBackOnlyWhenTheFirstCannotStart();
    void proxySettingsFallBackStartsARealProgram();

private:
    // Needs init() to have run, because m_work is null until then.
    QString path(const QString &relative) const { return m_work->filePath(relative); }

    // Declared before m_work and therefore destroyed after it: the work folders lie inside this
    // one.
    QTemporaryDir m_home;
    std::unique_ptr<QTemporaryDir> m_work;
};

void ShellOperationsTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    // These variables must be set before the first WinManager exists or the log path is asked for,
    // so that settings and temporary files land below m_home and not in the developer's own
    // folders.
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("TMPDIR", m_home.filePath(QStringLiteral("tmp")).toLocal8Bit());
    // Setting TMPDIR does not create the folder it names, so it is made here.
    QDir().mkpath(m_home.filePath(QStringLiteral("tmp")));
}

void ShellOperationsTest::init()
{
    // The new folder is created first; the assignment then destroys the previous QTemporaryDir,
    // which deletes that test's leftovers.
    m_work = std::make_unique<QTemporaryDir>(m_home.filePath(QStringLiteral("work-XXXXXX")));
    QVERIFY(m_work->isValid());
}

void ShellOperationsTest::missingFolderCountsAsRemoved()
{
    WinManager winManager;
    // The result tells whether the folder is gone afterwards, not whether anything was deleted, so
    // a path that never existed gives true.
    QVERIFY(winManager.removeDirectoryRecursively(path(QStringLiteral("nowhere"))));
    QDir().mkpath(path(QStringLiteral("empty")));
    QVERIFY(winManager.removeDirectoryRecursively(path(QStringLiteral("empty"))));
    QVERIFY(!exists(path(QStringLiteral("empty"))));
}

void ShellOperationsTest::treeIsRemoved()
{
    for (const char *file : {"tree/a.txt", "tree/sub/b.txt", "tree/sub/deeper/c.bin", "tree/z"})
        QVERIFY(writeFile(path(QLatin1String(file))));
    // No file is written into this folder, so it has to be made explicitly; it covers a sub-folder
    // with nothing to delete before it.
    QDir().mkpath(path(QStringLiteral("tree/emptysub")));

    WinManager winManager;
    QVERIFY(winManager.removeDirectoryRecursively(path(QStringLiteral("tree"))));
    QVERIFY(!exists(path(QStringLiteral("tree"))));
}

// The removal passes over hidden entries, and a directory that still holds something cannot be
// removed. So the call fails, yet the visible file and the sub-folder are already gone by then.
void ShellOperationsTest::hiddenEntryKeepsTheFolder()
{
    QVERIFY(writeFile(path(QStringLiteral("tree/.hidden"))));
    QVERIFY(writeFile(path(QStringLiteral("tree/visible.txt"))));
    QVERIFY(writeFile(path(QStringLiteral("tree/sub/file"))));

    WinManager winManager;
    QVERIFY(!winManager.removeDirectoryRecursively(path(QStringLiteral("tree"))));
    // QDir::Hidden is needed here: without it the listing would leave out .hidden and look empty.
    QCOMPARE(QDir(path(QStringLiteral("tree"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral(".hidden")});
}

// A sub-folder holding a hidden file cannot be removed; the walk stops there. Which entries come
// before it is the file system's listing order, read here through the same listing.
void ShellOperationsTest::failureStopsTheWalk()
{
    const QString tree = path(QStringLiteral("tree"));
    for (const char *file : {"a", "b", "c", "d", "e", "f"})
        QVERIFY(writeFile(tree + QLatin1Char('/') + QLatin1String(file)));
    // The hidden file makes the removal of "stuck" fail, while the six plain files beside it can
    // be deleted.
    QVERIFY(writeFile(tree + QStringLiteral("/stuck/.hidden")));

    std::vector<QString> order;
    // Taken before the removal, since afterwards the deleted entries could no longer be placed
    // before or after "stuck".
    for (const platform::DirectoryEntry &entry : platform::createFileTree()->listVisibleEntries(tree.toStdWString()))
        order.push_back(QString::fromStdWString(entry.name));
    const auto stuck = std::find(order.begin(), order.end(), QStringLiteral("stuck"));
    QVERIFY(stuck != order.end());

    WinManager winManager;
    QVERIFY(!winManager.removeDirectoryRecursively(tree));
    for (auto it = order.begin(); it != order.end(); ++it) {
        // Splits the listing at the failure. With the order d, a, stuck, b the entries d and a
        // must be gone, while stuck and b must still be there.
        if (it < stuck)
            QVERIFY2(!exists(tree + QLatin1Char('/') + *it), qPrintable(*it));
        else
            QVERIFY2(exists(tree + QLatin1Char('/') + *it), qPrintable(*it));
    }
    QVERIFY(exists(tree + QStringLiteral("/stuck/.hidden")));
}

void ShellOperationsTest::linksAreRemovedNotFollowed()
{
    QVERIFY(writeFile(path(QStringLiteral("outside/precious.txt")), "keep me"));
    QVERIFY(writeFile(path(QStringLiteral("outside/folder/deep.txt")), "keep me too"));
    QVERIFY(writeFile(path(QStringLiteral("tree/own.txt"))));
    QDir().mkpath(path(QStringLiteral("tree/sub")));
    // QFile::link takes the existing target first and the new link's name second. Following this
    // link would delete the files in "outside".
    QVERIFY(QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("tree/linkToFolder"))));
    QVERIFY(QFile::link(path(QStringLiteral("outside/precious.txt")), path(QStringLiteral("tree/sub/linkToFile"))));
    // A link whose target does not exist. If the removal asked for the target's existence, it
    // would skip this entry and then fail on a folder that is not empty.
    QVERIFY(QFile::link(path(QStringLiteral("nothing-here")), path(QStringLiteral("tree/dangling"))));

    WinManager winManager;
    QVERIFY(winManager.removeDirectoryRecursively(path(QStringLiteral("tree"))));
    QVERIFY(!exists(path(QStringLiteral("tree"))));
    QCOMPARE(readTextFile(path(QStringLiteral("outside/precious.txt"))), QStringLiteral("keep me"));
    QCOMPARE(readTextFile(path(QStringLiteral("outside/folder/deep.txt"))), QStringLiteral("keep me too"));
}

void ShellOperationsTest::linkedFolderItselfIsRemovedAsALink_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("as it is") << QString();
    // A separator after a link's name would let the file system resolve it to its target.
    QTest::newRow("separator after it") << QStringLiteral("/");
    QTest::newRow("separators after it") << QStringLiteral("//");
}

void ShellOperationsTest::linkedFolderItselfIsRemovedAsALink()
{
    QFETCH(QString, ending);
    QVERIFY(writeFile(path(QStringLiteral("outside/precious.txt")), "keep me"));
    QVERIFY(QFile::link(path(QStringLiteral("outside")), path(QStringLiteral("link"))));

    WinManager winManager;
    // The ending is appended as plain text, so the removal receives "link", "link/" or "link//"
    // and must delete the link in each case.
    QVERIFY(winManager.removeDirectoryRecursively(path(QStringLiteral("link")) + ending));
    QVERIFY(!exists(path(QStringLiteral("link"))));
    QCOMPARE(readTextFile(path(QStringLiteral("outside/precious.txt"))), QStringLiteral("keep me"));
}

void ShellOperationsTest::wipeKeepsTheUsersFiles_data()
{
    QTest::addColumn<QStringList>("usersFiles");
    // True when something of the user's is left in the chosen folder, which then has to survive
    // the wipe.
    QTest::addColumn<bool>("folderRemains");

    QTest::newRow("installation alone: folder removed") << QStringList{} << false;
    QTest::newRow("user's file beside it") << QStringList{"notes.txt"} << true;
    QTest::newRow("user's folder beside it") << QStringList{"Photos/2024/a.jpg"} << true;
    QTest::newRow("user's hidden file beside it") << QStringList{".profile"} << true;
    // A file of the user's that happens to sit in a folder the installation does not own.
    QTest::newRow("user's Korvane.exe elsewhere") << QStringList{"old/Korvane.exe"} << true;
}

// Builds an installation with the user's files beside it, records it, wipes it and checks that the
// installation's own entries have gone while everything marked "mine" can still be read.
void ShellOperationsTest::wipeKeepsTheUsersFiles()
{
    QFETCH(QStringList, usersFiles);
    QFETCH(bool, folderRemains);

    const QString folder = path(QStringLiteral("chosen"));
    for (const char *file : {"bootstrap/bin/java.exe", "bootstrap/lib/modules", "Korvane.exe", "Updater.exe"})
        QVERIFY(writeFile(folder + QLatin1Char('/') + QLatin1String(file)));
    for (const QString &file : usersFiles)
        QVERIFY(writeFile(folder + QLatin1Char('/') + file, "mine"));
    // A link inside the installation's own folder that points at the user's things.
    QVERIFY(writeFile(path(QStringLiteral("elsewhere/keep.txt")), "mine"));
    // The bootstrap folder is deleted as a whole, so the wipe meets this link on its way;
    // elsewhere/keep.txt shows at the end that it was not followed.
    QVERIFY(QFile::link(path(QStringLiteral("elsewhere")), folder + QStringLiteral("/bootstrap/link")));

    WinManager winManager;
    // The wipe takes no path, so the folder has to be recorded before it. Both records must be
    // gone afterwards as well.
    winManager.saveInstallationRoot(folder);
    winManager.registerAppForUser(folder);
    winManager.removeAllRegistryEntriesAndFiles();

    QVERIFY(!winManager.isAppRegisteredForUser());
    QVERIFY(!winManager.isInstallationRootRegistered());
    QVERIFY(!exists(folder + QStringLiteral("/bootstrap")));
    QVERIFY(!exists(folder + QStringLiteral("/Korvane.exe")));
    QVERIFY(!exists(folder + QStringLiteral("/Updater.exe")));
    QCOMPARE(exists(folder), folderRemains);
    // Comparing the content also proves that old/Korvane.exe is untouched: a file with the
    // program's name is deleted directly in the chosen folder, not below a folder of the user's.
    for (const QString &file : usersFiles)
        QCOMPARE(readTextFile(folder + QLatin1Char('/') + file), QStringLiteral("mine"));
    QCOMPARE(readTextFile(path(QStringLiteral("elsewhere/keep.txt"))), QStringLiteral("mine"));
}

void ShellOperationsTest::shortcutPointsAtTheTarget()
{
    const QString target = path(QStringLiteral("Apps/Korvane/Korvane.exe"));
    QVERIFY(writeFile(target));
    const QString shortcut = path(QStringLiteral("Desktop/Korvane.lnk"));
    // An ordinary file stands where the shortcut goes, so createShortcut has to replace it; the
    // isSymLink check below would fail if the old file were still there.
    QVERIFY(writeFile(shortcut, "an older shortcut"));

    WinManager winManager;
    QVERIFY(winManager.createShortcut(shortcut, target));
    QVERIFY(QFileInfo(shortcut).isSymLink());
    QCOMPARE(QFileInfo(shortcut).symLinkTarget(), target);

    // Written again over the first one.
    QVERIFY(winManager.createShortcut(shortcut, target));
    QCOMPARE(QFileInfo(shortcut).symLinkTarget(), target);
}

void ShellOperationsTest::shortcutPathLengthIsCountedInUtf16Units_data()
{
    QTest::addColumn<int>("plainCharacters");
    QTest::addColumn<bool>("withPairedCharacter");
    QTest::addColumn<bool>("saved");

    // The length of the whole path, in UTF-16 units: 259 fits the buffer, 260 does not.
    QTest::newRow("259 units") << 259 << false << true;
    QTest::newRow("260 units") << 260 << false << false;
    // Counted in characters this path would have 259 and fit; in UTF-16 units it has 258 + 2 = 260
    // and is refused. The next row has 257 + 2 = 259 and is saved.
    QTest::newRow("258 units + a character taking two") << 258 << true << false;
    QTest::newRow("257 units + a character taking two") << 257 << true << true;
}

void ShellOperationsTest::shortcutPathLengthIsCountedInUtf16Units()
{
    QFETCH(int, plainCharacters);
    QFETCH(bool, withPairedCharacter);
    QFETCH(bool, saved);

    // Built as folder/Korvane-<padding>.lnk, with the padding as needed; short components only.
    QString folder = m_work->path();
    // Most of the length goes into real folders, so the file name stays short and the length of
    // the whole path is what decides. The loop stops at 150 to 153 units unless the work folder is
    // already longer.
    while (folder.size() < 150)
        folder += QStringLiteral("/dir");
    QDir().mkpath(folder);
    // One character written as four UTF-8 bytes, which QString holds as a surrogate pair, so
    // size() counts it as 2.
    const QString paired = withPairedCharacter ? QString::fromUtf8("\xF0\x9F\x8E\xAE") : QString();
    QString shortcut = folder + QStringLiteral("/Korvane-") + paired;
    // The 4 is for ".lnk"; the paired character is left out because plainCharacters does not
    // include it. With a folder of 152 units and "/Korvane-" of 9, the row for 259 needs 259 - 161
    // - 4 = 94 letters.
    const int padding = plainCharacters - (shortcut.size() - paired.size()) - 4;
    // A very long temporary path would leave no room for padding; the test then stops here and
    // does not check a wrong length.
    QVERIFY(padding > 0);
    shortcut += QString(padding, QLatin1Char('k')) + QStringLiteral(".lnk");
    QCOMPARE(shortcut.size(), plainCharacters + paired.size());

    WinManager winManager;
    QCOMPARE(winManager.createShortcut(shortcut, path(QStringLiteral("target.exe"))), saved);
    QCOMPARE(QFileInfo(shortcut).isSymLink(), saved);
    // The error must be logged exactly when the shortcut is refused. The line break after the path
    // makes sure the logged path is complete.
    QCOMPARE(log().contains(QStringLiteral("[ERROR] [WinManager] Shortcut path is longer than 259 characters: ")
                            + shortcut + QLatin1Char('\n')),
             !saved);
}

void ShellOperationsTest::shortcutThatCannotBeSavedIsReported()
{
    // The folder is deliberately not created, so the path is short enough but the link cannot be
    // written.
    const QString shortcut = path(QStringLiteral("no such folder/Korvane.lnk"));
    WinManager winManager;
    QVERIFY(!winManager.createShortcut(shortcut, path(QStringLiteral("target.exe"))));
    QVERIFY(!exists(shortcut));
    QVERIFY(log().contains(QStringLiteral("[ERROR] [WinManager] Failed to save shortcut: ") + shortcut + QLatin1Char('\n')));
}

void ShellOperationsTest::proxySettingsFallBackOnlyWhenTheFirstCannotStart_data()
{
    QTest::addColumn<bool>("firstStarts");
    QTest::addColumn<QStringList>("started");

    QTest::newRow("first starts") << true << QStringList{"settings-page network-proxy"};
    QTest::newRow("first cannot start") << false << QStringList{"settings-page network-proxy", "applet tab 4"};
}

void ShellOperationsTest::proxySettingsFallBackOnlyWhenTheFirstCannotStart()
{
    QFETCH(bool, firstStarts);
    QFETCH(QStringList, started);

    WinManager winManager;
    winManager.setProxySettingsPrograms({{L"settings-page", {L"network-proxy"}}, {L"applet", {L"tab", L"4"}}});
    QStringList attempts;
    // Stands in for starting a process. The attempt is recorded before the result is worked out,
    // so the size is 1 in the first call, which returns firstStarts, and 2 in the second, which
    // returns true.
    winManager.setProgramStarter([&](const QString &program, const QStringList &arguments) {
        attempts << (QStringList{program} + arguments).join(QLatin1Char(' '));
        return attempts.size() > 1 || firstStarts;
    });
    winManager.openProxySettings();
    // Compares the whole list, so a second program tried although the first had started would fail
    // the test, as would a wrong order.
    QCOMPARE(attempts, started);
}

// No starter is set here, so WinManager's own way of starting programs is used: the first path
// does not exist, and the shell then writes the marker.
void ShellOperationsTest::proxySettingsFallBackStartsARealProgram()
{
    const QString marker = path(QStringLiteral("fallback-ran"));
    WinManager winManager;
    winManager.setProxySettingsPrograms(
        {{path(QStringLiteral("missing-program")).toStdWString(), {}},
         {L"/bin/sh", {L"-c", (QStringLiteral("echo ran > '") + marker + QLatin1Char('\'')).toStdWString()}}});
    winManager.openProxySettings();
    // The shell runs on its own after the call returns, so the marker is polled for. Its content
    // is compared because the file can exist for a moment before the text is in it.
    QTRY_COMPARE_WITH_TIMEOUT(readTextFile(marker), QStringLiteral("ran\n"), 20000);
}

QTEST_GUILESS_MAIN(ShellOperationsTest)
#include "tst_shell_operations.moc"
