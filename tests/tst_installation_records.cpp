// The records of an installation: their exact texts (in Windows form, on every host), the tests
// over partial record sets, and writing and wiping them through the host's records store.
#include "isolated_user.h"
#include "logger.h"
#include "platform/registry.h"
#include "registry_key.h"
#include "rules/installation_records.h"
#include "rules/paths.h"
#include "win_manager.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using rules::toWindowsSeparators;

namespace {

// What an installation leaves in its folder.
void placeInstallation(const QString &folder)
{
    QVERIFY(writeFile(folder + QStringLiteral("/bootstrap/bin/java.exe")));
    QVERIFY(writeFile(folder + QStringLiteral("/bootstrap/lib/modules")));
    QVERIFY(writeFile(folder + QStringLiteral("/Korvane.exe")));
    QVERIFY(writeFile(folder + QStringLiteral("/Updater.exe")));
    // What an unpacking killed half way leaves beside the runtime folder.
    QVERIFY(writeFile(folder + QStringLiteral("/.unpacking-bootstrap-3f9a01c/lib/modules")));
    QVERIFY(writeFile(folder + QStringLiteral("/.previous-bootstrap-77/bin/java.exe")));
}

struct StoredValue {
    QString key;
    QString name;
    QString value;
};

} // namespace
Q_DECLARE_METATYPE(QVector<StoredValue>)

class InstallationRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void recordTexts_data();
    void recordTexts();
    void uninstallEntryInWritingOrder();
    void uninstallEntryDetails_data();
    void uninstallEntryDetails();
    void locationsAgree_data();
    void locationsAgree();
    void foldersToWipe_data();
    void foldersToWipe();
    void shortcutFailureLines_data();
    void shortcutFailureLines();

    void writersFillTheStoreAndTheTestsAgree();
    void uninstallEntryShowsSizeDateAndFlags();
    void testsOverPartialRecords_data();
    void testsOverPartialRecords();
    void removalTakesRecordsAndInstalledFolders_data();
    void removalTakesRecordsAndInstalledFolders();
    void removalWithoutRecordsStillLogs();
    void operationsVisibleToTheSceneInOrder();

private:
    QString store() const { return m_home.filePath(QStringLiteral("config/korvane-registry")); }
    QString log() const { return readTextFile(Logger::currentLogPath()); }

    QTemporaryDir m_home;
    QTemporaryDir m_work;
    std::unique_ptr<platform::Registry> m_registry;
};

void InstallationRecordsTest::initTestCase()
{
    QVERIFY(m_home.isValid());
    // The records store and the log live below these; nothing of the real user's is touched.
    qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("TMPDIR", m_home.filePath(QStringLiteral("tmp")).toLocal8Bit());
    QDir().mkpath(m_home.filePath(QStringLiteral("tmp")));
    m_registry = platform::createRegistry();
}

void InstallationRecordsTest::init()
{
    QDir(store()).removeRecursively();
}

void InstallationRecordsTest::recordTexts_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("uninstallString");
    QTest::addColumn<QString>("command");

    QTest::newRow("example folder")
        << "D:\\Apps\\Korvane" << "\"D:\\Apps\\Korvane\\Korvane.exe\" --uninstall"
        << "\"D:\\Apps\\Korvane\\Korvane.exe\" --handle-url=\"%1\"";
    QTest::newRow("forward slashes")
        << "D:/Apps/Korvane" << "\"D:\\Apps\\Korvane\\Korvane.exe\" --uninstall"
        << "\"D:\\Apps\\Korvane\\Korvane.exe\" --handle-url=\"%1\"";
    // Nothing but the separators changes: the trailing one stays, case and dots too.
    QTest::newRow("trailing separator kept")
        << "D:\\Apps\\Korvane\\" << "\"D:\\Apps\\Korvane\\\\Korvane.exe\" --uninstall"
        << "\"D:\\Apps\\Korvane\\\\Korvane.exe\" --handle-url=\"%1\"";
    QTest::newRow("dots and case kept")
        << "d:/APPS/./x/../Korvane" << "\"d:\\APPS\\.\\x\\..\\Korvane\\Korvane.exe\" --uninstall"
        << "\"d:\\APPS\\.\\x\\..\\Korvane\\Korvane.exe\" --handle-url=\"%1\"";
}

void InstallationRecordsTest::recordTexts()
{
    QFETCH(QString, folder);
    QFETCH(QString, uninstallString);
    QFETCH(QString, command);

    QCOMPARE(rules::uninstallString(folder, toWindowsSeparators), uninstallString);
    QCOMPARE(rules::urlSchemeCommand(rules::launcherPath(folder), toWindowsSeparators), command);
}

void InstallationRecordsTest::uninstallEntryInWritingOrder()
{
    const QVector<rules::RecordValue> expected = {
        {"DisplayName", "Korvane"},
        {"Publisher", "Zentrova"},
        {"InstallLocation", "D:\\Apps\\Korvane"},
        {"UninstallString", "\"D:\\Apps\\Korvane\\Korvane.exe\" --uninstall"},
        {"DisplayIcon", "D:\\Apps\\Korvane\\Korvane.exe"},
    };
    QCOMPARE(rules::uninstallEntryValues(QStringLiteral("D:/Apps/Korvane"), toWindowsSeparators), expected);
    QCOMPARE(rules::kUninstallKey,
             QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Korvane"));
}

void InstallationRecordsTest::uninstallEntryDetails_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("kib");

    QTest::newRow("empty folder") << quint64(0) << "0";
    QTest::newRow("one byte is a whole KiB") << quint64(1) << "1";
    QTest::newRow("exactly one KiB") << quint64(1024) << "1";
    QTest::newRow("one byte over") << quint64(1025) << "2";
    QTest::newRow("47 MB") << quint64(47 * 1000 * 1000) << "45899";
    QTest::newRow("beyond 32 bits of KiB: the largest value") << (quint64(1) << 50) << "4294967295";
}

void InstallationRecordsTest::uninstallEntryDetails()
{
    QFETCH(quint64, bytes);
    QFETCH(QString, kib);

    const QVector<rules::RecordValue> expected = {
        {"DisplayVersion", "2.4.1.0"},
        {"EstimatedSize", kib, true},
        {"InstallDate", "20260105"},
        {"NoModify", "1", true},
        {"NoRepair", "1", true},
    };
    QCOMPARE(rules::uninstallEntryDetails(QStringLiteral("2.4.1.0"), bytes, QDate(2026, 1, 5)), expected);
    // A launcher without a version resource: the entry still names the value, empty.
    QCOMPARE(rules::uninstallEntryDetails(QString(), bytes, QDate(2026, 12, 31)).value(0),
             (rules::RecordValue{"DisplayVersion", ""}));
    QCOMPARE(rules::uninstallEntryDetails(QString(), bytes, QDate(2026, 12, 31)).value(2).value,
             QStringLiteral("20261231"));
}

void InstallationRecordsTest::locationsAgree_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("root");
    QTest::addColumn<bool>("windowsAgree");
    QTest::addColumn<bool>("hostAgree");

    QTest::newRow("same text") << "D:\\Apps\\Korvane" << "D:\\Apps\\Korvane" << true << true;
    QTest::newRow("slashes against backslashes") << "D:/Apps/Korvane" << "D:\\Apps\\Korvane" << true << false;
    QTest::newRow("letter case") << "D:\\Apps\\Korvane" << "d:\\apps\\korvane" << false << false;
    QTest::newRow("trailing backslash") << "D:\\Apps\\Korvane" << "D:\\Apps\\Korvane\\" << false << false;
    QTest::newRow("host paths") << "/home/me/Korvane" << "/home/me/Korvane" << true << true;
}

void InstallationRecordsTest::locationsAgree()
{
    QFETCH(QString, location);
    QFETCH(QString, root);
    QFETCH(bool, windowsAgree);
    QFETCH(bool, hostAgree);

    QCOMPARE(rules::locationsAgree(location, root, toWindowsSeparators), windowsAgree);
    // On this host "/" is the native separator and a backslash is an ordinary character.
    QCOMPARE(rules::locationsAgree(location, root, rules::toNativeSeparators), hostAgree);
}

void InstallationRecordsTest::foldersToWipe_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QStringList>("folders");

    QTest::newRow("equal: once") << "D:\\K" << "D:\\K" << QStringList{"D:\\K"};
    QTest::newRow("separators differ: twice") << "D:\\K" << "D:/K" << QStringList{"D:\\K", "D:\\K"};
    QTest::newRow("different folders") << "D:\\K" << "E:/Other" << QStringList{"D:\\K", "E:\\Other"};
    QTest::newRow("no location") << "" << "E:/K" << QStringList{"E:\\K"};
    QTest::newRow("no root") << "D:/K" << "" << QStringList{"D:\\K"};
    QTest::newRow("neither") << "" << "" << QStringList{};
}

void InstallationRecordsTest::foldersToWipe()
{
    QFETCH(QString, location);
    QFETCH(QString, root);
    QFETCH(QStringList, folders);
    QCOMPARE(rules::foldersToWipe(location, root, toWindowsSeparators), folders);
}

void InstallationRecordsTest::shortcutFailureLines_data()
{
    using platform::ShellLinkResult;
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("message");

    const QString path = QStringLiteral("C:\\Users\\me\\Desktop\\Korvane.lnk");
    QTest::newRow("saved") << int(ShellLinkResult::Saved) << "" << "";
    QTest::newRow("too long") << int(ShellLinkResult::PathTooLong) << "WinManager"
                              << "Shortcut path is longer than 259 characters: " + path;
    QTest::newRow("com") << int(ShellLinkResult::ComInitFailed) << "InstallManage" << "COM initialization failed";
    QTest::newRow("instance") << int(ShellLinkResult::CreateInstanceFailed) << "InstallManage"
                              << "Failed to create ShellLink instance";
    QTest::newRow("set path") << int(ShellLinkResult::SetPathFailed) << "InstallManage"
                              << "Failed to set shortcut path";
    QTest::newRow("persist") << int(ShellLinkResult::PersistFileFailed) << "InstallManage"
                             << "Failed to get IPersistFile interface";
    QTest::newRow("save") << int(ShellLinkResult::SaveFailed) << "WinManager"
                          << "Failed to save shortcut: " + path;
}

void InstallationRecordsTest::shortcutFailureLines()
{
    QFETCH(int, result);
    QFETCH(QString, category);
    QFETCH(QString, message);
    const rules::LogLine line = rules::shortcutFailureLine(
        static_cast<platform::ShellLinkResult>(result), QStringLiteral("C:\\Users\\me\\Desktop\\Korvane.lnk"));
    QCOMPARE(line.category, category);
    QCOMPARE(line.message, message);
}

void InstallationRecordsTest::writersFillTheStoreAndTheTestsAgree()
{
    WinManager winManager;
    QVERIFY(!winManager.isKorvixUrlSchemeRegistered());
    QVERIFY(!winManager.isAppRegisteredForUser());
    QVERIFY(!winManager.isInstallationRootRegistered());

    const QString folder = m_work.filePath(QStringLiteral("Apps/Korvane"));
    winManager.saveInstallationRoot(folder);
    winManager.registerKorvixUrlScheme(folder + QStringLiteral("/Korvane.exe"));
    winManager.registerAppForUser(folder);

    QVERIFY(winManager.isKorvixUrlSchemeRegistered());
    QVERIFY(winManager.isAppRegisteredForUser());
    QVERIFY(winManager.isInstallationRootRegistered());

    const RegistryKey root(*m_registry, rules::kInstallationRootKey);
    QCOMPARE(root.readString(QStringLiteral("InstallationRoot")), folder);
    const RegistryKey uninstall(*m_registry, rules::kUninstallKey);
    const QVector<rules::RecordValue> values = rules::uninstallEntryValues(folder, rules::toNativeSeparators);
    for (const rules::RecordValue &value : values)
        QCOMPARE(uninstall.readString(value.name), value.value);
    QCOMPARE(uninstall.readString(QStringLiteral("UninstallString")),
             "\"" + folder + "/Korvane.exe\" --uninstall");
    const RegistryKey scheme(*m_registry, rules::kUrlSchemeKey);
    QVERIFY(scheme.contains(QStringLiteral("URL Protocol")));
    QCOMPARE(scheme.readString(QStringLiteral("URL Protocol")), QString());
    QCOMPARE(scheme.readString(QStringLiteral(".")), QStringLiteral("URL:Korvane Protocol"));
    QCOMPARE(RegistryKey(*m_registry, rules::kUrlSchemeCommandKey).readString(QStringLiteral(".")),
             "\"" + folder + "/Korvane.exe\" --handle-url=\"%1\"");

    // A person can find and read the records.
    const QString rootFile = store() + QStringLiteral("/HKEY_CURRENT_USER/Software/Zentrova/Korvane/values.json");
    QVERIFY(readTextFile(rootFile).contains(QStringLiteral("\"InstallationRoot\": \"") + folder + "\""));

    QVERIFY(log().contains(QStringLiteral("[INFO ] [WinManager] Registered Korvix url\n")));
    QVERIFY(log().contains(QStringLiteral("[INFO ] [WinManager] Registered 'Korvane' for current user in registry.\n")));
}

// The folder's size counts every file below it, hidden ones too, and not what a link points at.
void InstallationRecordsTest::uninstallEntryShowsSizeDateAndFlags()
{
    const QString folder = m_work.filePath(QStringLiteral("Sized/Korvane"));
    QVERIFY(writeFile(folder + QStringLiteral("/Korvane.exe"), QByteArray(3000, 'k')));
    QVERIFY(writeFile(folder + QStringLiteral("/bootstrap/bin/java.exe"), QByteArray(2000, 'j')));
    QVERIFY(writeFile(folder + QStringLiteral("/bootstrap/.hidden"), QByteArray(1000, 'h')));
    const QString elsewhere = m_work.filePath(QStringLiteral("elsewhere"));
    QVERIFY(writeFile(elsewhere + QStringLiteral("/big"), QByteArray(100000, 'b')));
    QVERIFY(QFile::link(elsewhere, folder + QStringLiteral("/linked")));

    const QDate before = QDate::currentDate();
    WinManager winManager;
    winManager.registerAppForUser(folder);
    const QDate after = QDate::currentDate();

    const RegistryKey uninstall(*m_registry, rules::kUninstallKey);
    QVERIFY(uninstall.contains(QStringLiteral("DisplayVersion")));
    QCOMPARE(uninstall.readString(QStringLiteral("DisplayVersion")), QString());   // no version resources here
    QCOMPARE(uninstall.readString(QStringLiteral("EstimatedSize")), QStringLiteral("6"));   // 6000 bytes
    const QString date = uninstall.readString(QStringLiteral("InstallDate"));
    QVERIFY2(date == before.toString(QStringLiteral("yyyyMMdd")) || date == after.toString(QStringLiteral("yyyyMMdd")),
             qPrintable(date));
    QCOMPARE(uninstall.readString(QStringLiteral("NoModify")), QStringLiteral("1"));
    QCOMPARE(uninstall.readString(QStringLiteral("NoRepair")), QStringLiteral("1"));

    // Numbers are stored as numbers, as the registry's DWORD values are.
    const QString file = store()
                         + QStringLiteral("/HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Uninstall/"
                                          "Korvane/values.json");
    const QJsonObject values = QJsonDocument::fromJson(readTextFile(file).toUtf8()).object();
    QVERIFY(values.value(QStringLiteral("EstimatedSize")).isDouble());
    QVERIFY(values.value(QStringLiteral("NoModify")).isDouble());
    QVERIFY(values.value(QStringLiteral("InstallDate")).isString());
    QCOMPARE(values.keys().size(), 10);   // the five values written before, and these five
}

void InstallationRecordsTest::testsOverPartialRecords_data()
{
    QTest::addColumn<QVector<StoredValue>>("values");
    QTest::addColumn<bool>("scheme");
    QTest::addColumn<bool>("app");
    QTest::addColumn<bool>("root");

    const QString u = rules::kUninstallKey;
    const QString r = rules::kInstallationRootKey;
    const QString s = rules::kUrlSchemeKey;
    const QString c = rules::kUrlSchemeCommandKey;
    const QVector<StoredValue> uninstall = {{u, "DisplayName", "Korvane"},
                                            {u, "UninstallString", "\"x\" --uninstall"},
                                            {u, "InstallLocation", "/k"}};

    QTest::newRow("nothing") << QVector<StoredValue>{} << false << false << false;
    QTest::newRow("scheme: protocol without command key")
        << QVector<StoredValue>{{s, "URL Protocol", ""}} << false << false << false;
    QTest::newRow("scheme: command key without default value")
        << QVector<StoredValue>{{s, "URL Protocol", ""}, {c, "Other", "x"}} << false << false << false;
    QTest::newRow("scheme: empty protocol and any command")
        << QVector<StoredValue>{{s, "URL Protocol", ""}, {c, ".", "anything"}} << true << false << false;
    QTest::newRow("scheme: command without protocol")
        << QVector<StoredValue>{{s, ".", "URL:Korvane Protocol"}, {c, ".", "x"}} << false << false << false;
    QTest::newRow("app: complete") << uninstall << false << true << false;
    QTest::newRow("app: empty InstallLocation")
        << (uninstall + QVector<StoredValue>{{u, "InstallLocation", ""}}) << false << false << false;
    QTest::newRow("app: empty DisplayName")
        << (uninstall + QVector<StoredValue>{{u, "DisplayName", ""}}) << false << false << false;
    QTest::newRow("app: empty UninstallString")
        << (uninstall + QVector<StoredValue>{{u, "UninstallString", ""}}) << false << false << false;
    QTest::newRow("app: no UninstallString")
        << QVector<StoredValue>{{u, "DisplayName", "Korvane"}, {u, "InstallLocation", "/k"}} << false << false << false;
    QTest::newRow("root: present") << QVector<StoredValue>{{r, "InstallationRoot", "/k"}} << false << false << true;
    QTest::newRow("root: empty") << QVector<StoredValue>{{r, "InstallationRoot", ""}} << false << false << false;
}

void InstallationRecordsTest::testsOverPartialRecords()
{
    QFETCH(QVector<StoredValue>, values);
    QFETCH(bool, scheme);
    QFETCH(bool, app);
    QFETCH(bool, root);

    for (const StoredValue &value : values)
        RegistryKey(*m_registry, value.key).writeString(value.name, value.value);

    WinManager winManager;
    QCOMPARE(winManager.isKorvixUrlSchemeRegistered(), scheme);
    QCOMPARE(winManager.isAppRegisteredForUser(), app);
    QCOMPARE(winManager.isInstallationRootRegistered(), root);
}

void InstallationRecordsTest::removalTakesRecordsAndInstalledFolders_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("root");
    QTest::addColumn<QStringList>("installedFolders");

    QTest::newRow("equal folders") << "equal/Korvane" << "equal/Korvane" << QStringList{"equal/Korvane"};
    // The same folder spelled twice: the second attempt finds nothing left.
    QTest::newRow("same folder, spelled differently")
        << "spelled/Korvane" << "spelled/Korvane/" << QStringList{"spelled/Korvane"};
    QTest::newRow("different folders") << "first/Korvane" << "second/Korvane"
                                       << QStringList{"first/Korvane", "second/Korvane"};
    QTest::newRow("root only") << "" << "rootonly/Korvane" << QStringList{"rootonly/Korvane"};
}

void InstallationRecordsTest::removalTakesRecordsAndInstalledFolders()
{
    QFETCH(QString, location);
    QFETCH(QString, root);
    QFETCH(QStringList, installedFolders);

    const auto inWork = [this](const QString &relative) {
        return relative.isEmpty() ? QString() : m_work.filePath(relative);
    };
    WinManager winManager;
    winManager.registerAppForUser(inWork(location));
    winManager.saveInstallationRoot(inWork(root));
    winManager.registerKorvixUrlScheme(inWork(location) + QStringLiteral("/Korvane.exe"));
    for (const QString &folder : installedFolders)
        placeInstallation(inWork(folder));

    winManager.removeAllRegistryEntriesAndFiles();

    for (const QString &folder : installedFolders)
        QVERIFY2(!QFileInfo::exists(inWork(folder)), qPrintable(folder));
    QVERIFY(!winManager.isAppRegisteredForUser());
    QVERIFY(!winManager.isInstallationRootRegistered());
    QVERIFY(!winManager.isKorvixUrlSchemeRegistered());
    // Every key is gone with its subkeys; the publisher's key above the root stays.
    QVERIFY(!QFileInfo::exists(store() + QStringLiteral("/HKEY_CURRENT_USER/Software/Zentrova/Korvane")));
    QVERIFY(QFileInfo::exists(store() + QStringLiteral("/HKEY_CURRENT_USER/Software/Zentrova")));
    QVERIFY(!QFileInfo::exists(store() + QStringLiteral("/HKEY_CURRENT_USER/Software/Classes/korvix")));
    QVERIFY(!QFileInfo::exists(store()
                               + QStringLiteral("/HKEY_CURRENT_USER/Software/Microsoft/Windows/CurrentVersion/Uninstall/Korvane")));
}

void InstallationRecordsTest::removalWithoutRecordsStillLogs()
{
    const int before = log().count(QStringLiteral("Removed all Korvane registry entries and files due to mismatch."));
    WinManager winManager;
    winManager.removeAllRegistryEntriesAndFiles();
    QCOMPARE(log().count(QStringLiteral("[INFO ] [WinManager] Removed all Korvane registry entries and files due to mismatch.\n")),
             before + 1);
    QVERIFY(!winManager.isAppRegisteredForUser());
}

void InstallationRecordsTest::operationsVisibleToTheSceneInOrder()
{
    const QMetaObject &meta = WinManager::staticMetaObject;
    QStringList operations;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        operations << QString::fromLatin1(method.methodSignature())
                          + (method.methodType() == QMetaMethod::Slot ? QString() : QStringLiteral(" invokable"));
    }
    const QStringList expected = {
        "isKorvixUrlSchemeRegistered()",
        "isAppRegisteredForUser()",
        "isInstallationRootRegistered()",
        "removeAllRegistryEntriesAndFiles()",
        "removeDirectoryRecursively(QString)",
        "registerKorvixUrlScheme(QString)",
        "openProxySettings() invokable",
    };
    QCOMPARE(operations, expected);
}

QTEST_GUILESS_MAIN(InstallationRecordsTest)
#include "tst_installation_records.moc"
