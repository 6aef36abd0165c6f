// The text of the one path the elevated firewall program accepts: a table of paths it must take and
// of those it must refuse before looking at any file.
#include "rules/firewall_target.h"

#include <QtTest>

// Each row gives one path and whether it is acceptable. Since only text is judged, the files need
// not exist and Windows paths can be tested on another system.
class FirewallTargetTest : public QObject
{
    Q_OBJECT

private slots:
    void paths_data();
    void paths();
};

void FirewallTargetTest::paths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");
    // Starts with a separator, so it is appended to a folder written without one; "C:" plus this
    // gives C:\bootstrap\bin\java.exe.
    const QString java = QStringLiteral("\\bootstrap\\bin\\java.exe");
    const QString home = QStringLiteral("C:\\Users\\Анна Ким\\AppData\\Local\\Zentrova\\Korvane");

    QTest::newRow("default installation") << home + java << true;
    QTest::newRow("another drive, blanks") << "D:\\Apps\\My Games\\Korvane" + java << true;
    QTest::newRow("lower-case drive, upper-case ending") << "e:\\Korvane\\BOOTSTRAP\\BIN\\JAVA.EXE" << true;
    QTest::newRow("installation at a drive's root") << "C:" + java << true;

    QTest::newRow("empty") << "" << false;
    QTest::newRow("relative") << "Korvane" + java << false;
    QTest::newRow("rooted without a drive") << "\\Korvane" + java << false;
    // Without a backslash after the colon Windows resolves the path against the current folder of
    // that drive, so the text alone does not fix the place.
    QTest::newRow("drive-relative") << "C:Korvane" + java << false;
    QTest::newRow("UNC") << "\\\\server\\share\\Korvane" + java << false;
    QTest::newRow("extended-length form") << "\\\\?\\C:\\Korvane" + java << false;
    QTest::newRow("extended-length UNC") << "\\\\?\\UNC\\server\\share" + java << false;
    QTest::newRow("device form") << "\\\\.\\C:\\Korvane" + java << false;
    QTest::newRow("NT object path") << "\\??\\C:\\Korvane" + java << false;
    QTest::newRow("forward slashes") << "C:/Korvane/bootstrap/bin/java.exe" << false;
    QTest::newRow("mixed slashes") << "C:\\Korvane/x\\bootstrap\\bin\\java.exe" << false;
    QTest::newRow("other program") << "C:\\Windows\\System32\\cmd.exe" << false;
    QTest::newRow("java elsewhere") << "C:\\Program Files\\Java\\bin\\java.exe" << false;
    QTest::newRow("javaw") << "C:\\Korvane\\bootstrap\\bin\\javaw.exe" << false;
    // The ending has to begin at a folder boundary; comparing just the last characters would
    // accept mybootstrap.
    QTest::newRow("ending inside a name") << "C:\\Korvane\\mybootstrap\\bin\\java.exe" << false;
    QTest::newRow("trailing separator") << "C:\\Korvane" + java + "\\" << false;
    // On NTFS a colon after the file name selects another data stream of the file, so the only
    // colon allowed is the one after the drive letter.
    QTest::newRow("alternate stream") << "C:\\Korvane" + java + ":payload" << false;
    QTest::newRow("stream on a folder") << "C:\\Korvane:x" + java << false;
    QTest::newRow("dot-dot segment") << "C:\\Users\\Public\\..\\..\\Windows" + java << false;
    QTest::newRow("dot segment") << "C:\\Korvane\\." + java << false;
    // The folder's own separator and the leading one of the ending meet here and leave an empty
    // segment between them.
    QTest::newRow("empty segment") << "C:\\Korvane\\" + java << false;
    // Windows normally drops dots and blanks at the end of a name, so this text and the folder
    // actually opened could differ.
    QTest::newRow("segment ending in a dot") << "C:\\Korvane." + java << false;
    QTest::newRow("segment ending in a blank") << "C:\\Korvane " + java << false;
    QTest::newRow("trailing dot on the file") << "C:\\Korvane" + java + "." << false;
    QTest::newRow("wildcard") << "C:\\Korv*ne" + java << false;
    QTest::newRow("quote") << "C:\\Korvane\"" + java << false;
    QTest::newRow("control character") << "C:\\Korvane\t" + java << false;
    // The folder name alone has 32768 characters, beyond the roughly 32767 that Windows allows for
    // a whole path.
    QTest::newRow("too long") << "C:\\" + QString(32768, QLatin1Char('a')) + java << false;
}

void FirewallTargetTest::paths()
{
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    const std::wstring problem = rules::firewallTargetProblem(path.toStdWString());
    // An empty text means accepted; otherwise it gives the reason. The path is cut to 80
    // characters so the overlong row does not flood the report.
    QVERIFY2(problem.empty() == accepted, qPrintable(path.left(80) + ": " + QString::fromStdWString(problem)));
}

// Runs without an application object, which is enough as the check needs no event loop.
QTEST_APPLESS_MAIN(FirewallTargetTest)
#include "tst_firewall_target.moc"
