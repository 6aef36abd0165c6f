// Starting the installed launcher: in the installation folder whatever the installer's own
// working folder, and a start that fails says why in the system's words.
#include "isolated_user.h"
#include "launcher_process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

class LauncherProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void startsInTheInstallationFolder();
    void failureCarriesTheSystemsReason_data();
    void failureCarriesTheSystemsReason();
};

void LauncherProcessTest::startsInTheInstallationFolder()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // A folder name with a blank and letters outside ASCII, as user folders have.
    const QString folder = work.filePath(QStringLiteral("Игры Korvane"));
    const QString report = work.filePath(QStringLiteral("report"));
    const QString launcher = folder + QStringLiteral("/Korvane.exe");
    QVERIFY(writeFile(launcher, "#!/bin/sh\necho \"$$ $(pwd)\" > '" + report.toLocal8Bit() + "'\nexec sleep 600\n"));
    QVERIFY(QFile::setPermissions(launcher, QFile::permissions(launcher) | QFileDevice::ExeOwner));
    QVERIFY(QDir::setCurrent(work.path()));

    QString errorText;
    QVERIFY2(startLauncher(launcher, folder, &errorText), qPrintable(errorText));
    QTRY_VERIFY_WITH_TIMEOUT(readTextFile(report).endsWith(QLatin1Char('\n')), 10000);
    const QString line = readTextFile(report).trimmed();
    ::kill(static_cast<pid_t>(line.section(QLatin1Char(' '), 0, 0).toLongLong()), SIGKILL);
    QCOMPARE(line.section(QLatin1Char(' '), 1), folder);
}

void LauncherProcessTest::failureCarriesTheSystemsReason_data()
{
    QTest::addColumn<QByteArray>("content");      // empty: no file at all
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << QByteArray() << QStringLiteral("No such file or directory");
    QTest::newRow("not executable") << QByteArray("#!/bin/sh\n") << QStringLiteral("Permission denied");
}

void LauncherProcessTest::failureCarriesTheSystemsReason()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString launcher = work.filePath(QStringLiteral("Korvane.exe"));
    if (!content.isEmpty())
        QVERIFY(writeFile(launcher, content));

    QString errorText;
    QVERIFY(!startLauncher(launcher, work.path(), &errorText));
    QVERIFY2(errorText.contains(reason), qPrintable(errorText));
}

QTEST_GUILESS_MAIN(LauncherProcessTest)
#include "tst_launcher_process.moc"
