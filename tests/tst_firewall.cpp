// Shortcuts and firewall rules of the engine: fakes for the elevation decisions and the firewall. The
// elevated firewall program is a Windows program: the Windows test program drives it under Wine.
#include "install_harness.h"
#include "install_manager.h"
#include "logger.h"
#include "win_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The folder name holds a blank. The path reaches startElevated() unquoted, and relaunchOutcomes
// compares the recorded start with exactly this text followed by the parameters.
const QString kFirewallProgram = QStringLiteral("/opt/Korvane Installer/KorvaneFirewall.exe");

// Shared by a test and the FakeFirewall objects made for it: the test sets the answers here before
// the call and reads the results here afterwards, even when the policy object itself is already
// gone.
struct FirewallState {
    bool opens = true;
    // No value means that listing the rules fails; an empty vector means that listing works and
    // finds nothing. Tests push into it without checking, so it has to hold a value unless a test
    // resets it.
    std::optional<std::vector<platform::FirewallRuleIdentity>> existing = std::vector<platform::FirewallRuleIdentity>{};
    std::vector<platform::FirewallRule> added;
    bool keepsAdded = true; // false: a rule handed over never shows up in the collection
    // Counts calls of open(), refused ones included, so 0 means that the firewall was never even
    // tried.
    int opened = 0;
};

// Keeps nothing of its own. A second object made from the same state sees the rules added through
// the first, much as a reopened system firewall would.
class FakeFirewall final : public platform::FirewallPolicy
{
public:
    explicit FakeFirewall(std::shared_ptr<FirewallState> state) : m_state(std::move(state)) {}
    bool open() override { ++m_state->opened; return m_state->opens; }
    std::optional<std::vector<platform::FirewallRuleIdentity>> enumerateRules() override { return m_state->existing; }
    void addRule(const platform::FirewallRule &rule) override
    {
        // Recorded even when the rule is then dropped, so a test can tell "handed over" from
        // "shows up in the collection".
        m_state->added.push_back(rule);
        // Makes the rule visible to the next enumerateRules(), which is how a read-back succeeds.
        // When listing fails there is no collection to extend, so listing goes on failing after
        // the rule was added.
        if (m_state->existing && m_state->keepsAdded)
            m_state->existing->push_back({rule.name, rule.applicationName});
    }

private:
    std::shared_ptr<FirewallState> m_state;
};

// Answers the two elevation questions from its fields and records what was asked. Without a real
// Elevation behind it no process is started, so a test has to supply both the outcome and its
// effects, such as rules that are already there.
class FakeElevation final : public platform::Elevation
{
public:
    bool elevated = false;
    platform::ElevatedStart answer;
    std::unique_ptr<platform::Elevation> real; // when set, starts really happen through it
    QStringList starts;                          // program + " " + parameters of every start
    std::int64_t lastProcessId = 0;
    // Stays -1 until a start is requested, so it cannot be mistaken for a real waiting time.
    int lastWaitMs = -1;

    bool isElevated() override { return elevated; }
    platform::ElevatedStart startElevated(const std::wstring &program, const std::wstring &parameters, int waitMs) override
    {
        starts << QString::fromStdWString(program) + QLatin1Char(' ') + QString::fromStdWString(parameters);
        lastWaitMs = waitMs;
        // The prepared answer is used only while no real Elevation is set.
        const platform::ElevatedStart result = real ? real->startElevated(program, parameters, waitMs) : answer;
        lastProcessId = result.processId;
        return result;
    }
};

} // namespace

// Qt Test calls init() before each test function and each data row, so install folder and firewall
// state are fresh every time. The temporary folder and the log are shared by the whole run, which
// is why lines left over from earlier steps have to be dropped before a comparison.
class FirewallTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void missingJavaRuntimeOnlyWarns();
    void elevatedProcessAddsBothRulesOnce();
    void elevatedProcessAddsOnlyMissingRules_data();
    void elevatedProcessAddsOnlyMissingRules();
    void elevatedProcessWithoutFirewallFails();
    void rulesTheFirewallDidNotTakeAreAFailure();
    void relaunchAwaitsTheElevatedCopy_data();
    void relaunchAwaitsTheElevatedCopy();
    void relaunchOutcomes_data();
    void relaunchOutcomes();
    void startMenuShortcutBelowNonLatinFolder();
    void startMenuWithoutUserFolderIsRefused();
    void desktopShortcut();

private:
    std::unique_ptr<InstallManager> makeManager(std::shared_ptr<FakeElevation> elevation);
    // An engine whose launcher was placed the way an installation places it (from the cache).
    std::unique_ptr<EngineHarness> engineWithLauncher();
    // Reading uses the lines up: each call returns those written since the previous one. Calls
    // that ignore the result are there to discard what was logged so far.
    QStringList newLogLines() { return m_log.newMessages(); }

    QTemporaryDir m_tmp;
    QString m_installPath;
    QString m_java;
    // Replaced by init(). Settings have to be made on the current object, and makeManager() ties
    // the manager to whichever object is set at that moment.
    std::shared_ptr<FirewallState> m_firewall;
    LogTail m_log;
};

void FirewallTest::initTestCase()
{
    // On Unix QDir::tempPath() reads TMPDIR, so this comes before the logger is first requested.
    // Setting the variable does not create the folder, hence the mkpath() that follows.
    qputenv("TMPDIR", QFile::encodeName(m_tmp.filePath(QStringLiteral("tmp"))));
    QDir().mkpath(m_tmp.filePath(QStringLiteral("tmp")));
    // Most tests here compare log lines and would have nothing to compare with a disabled logger.
    // A failure in initTestCase() makes Qt Test skip the test functions altogether.
    QVERIFY(!Logger::instance(true).isDisabled());
    // The path is asked for only after the logger has been set up above.
    m_log = LogTail(Logger::currentLogPath());
}

void FirewallTest::init()
{
    static int round = 0;
    // The counter gives each round its own folder, "Games 1/Korvane", then "Games 2/Korvane", so
    // files left by one test cannot influence the next. The blank in the name also exercises the
    // quoting of the path.
    m_installPath = m_tmp.filePath(QStringLiteral("Games %1/Korvane").arg(++round));
    m_java = m_installPath + QStringLiteral("/bootstrap/bin/java.exe");
    QDir().mkpath(QFileInfo(m_java).path());
    // An empty file is enough, as the tests only need it to exist. Opening it for writing creates
    // it, but not its folder, so mkpath() has to come first.
    QFile java(m_java);
    QVERIFY(java.open(QIODevice::WriteOnly));
    m_firewall = std::make_shared<FirewallState>();
    newLogLines();
}

std::unique_ptr<InstallManager> FirewallTest::makeManager(std::shared_ptr<FakeElevation> elevation)
{
    // The factory captures this copy instead of the test object: it keeps the state alive and
    // stays with it even if m_firewall is replaced later.
    const std::shared_ptr<FirewallState> state = m_firewall;
    EngineServices services{elevation, [state] { return std::make_unique<FakeFirewall>(state); }, kFirewallProgram};
    auto manager = std::make_unique<InstallManager>(nullptr, std::make_shared<WinManager>(), services);
    manager->setInstallPath(m_installPath);
    // Drops what construction and setInstallPath() may have logged, so a test compares only the
    // lines of its own calls.
    newLogLines();
    return manager;
}

std::unique_ptr<EngineHarness> FirewallTest::engineWithLauncher()
{
    auto harness = std::make_unique<EngineHarness>(m_installPath);
    harness->engine->startInstall(false);
    // The cached file and its description carry the same name and the same content, "launcher";
    // change them together.
    writeFile(harness->cacheFile("Korvane-runner.exe"), "launcher");
    harness->describe("runner", "Korvane-runner.exe", "launcher");
    newLogLines();
    return harness;
}

void FirewallTest::missingJavaRuntimeOnlyWarns()
{
    auto elevation = std::make_shared<FakeElevation>();
    auto manager = makeManager(elevation);
    // Undoes the file that init() made, so this is the one test in which the engine finds no
    // runtime.
    QFile::remove(m_java);
    QSignalSpy failed(manager.get(), &InstallManager::firewallRuleFailed);

    manager->setFirewallRule();
    // Failures arrive through the event queue. Without this step a count of 0 would hold even if
    // one were waiting there.
    QCoreApplication::processEvents();
    QCOMPARE(newLogLines(), QStringList{"[WARN ] [InstallManager] Java executable not found at " + m_java});
    QCOMPARE(failed.count(), 0);
    QVERIFY(elevation->starts.isEmpty());
    QCOMPARE(m_firewall->opened, 0);
}

void FirewallTest::elevatedProcessAddsBothRulesOnce()
{
    auto elevation = std::make_shared<FakeElevation>();
    elevation->elevated = true;
    auto manager = makeManager(elevation);
    QSignalSpy failed(manager.get(), &InstallManager::firewallRuleFailed);

    manager->setFirewallRule();
    // The second call opens the firewall again but finds both rules in the collection. That gives
    // two opens and still two added rules, not four.
    manager->setFirewallRule();
    QCoreApplication::processEvents();

    QCOMPARE(m_firewall->opened, 2);
    QCOMPARE(int(m_firewall->added.size()), 2);
    // The order matters: the inbound rule is handed over first. The references stay valid because
    // nothing is added to the vector from here on.
    const platform::FirewallRule &inbound = m_firewall->added.at(0);
    const platform::FirewallRule &outbound = m_firewall->added.at(1);
    QCOMPARE(QString::fromStdWString(inbound.name), QStringLiteral("Korvane"));
    QCOMPARE(QString::fromStdWString(outbound.name), QStringLiteral("Korvane (Outbound)"));
    for (const platform::FirewallRule &rule : m_firewall->added) {
        QCOMPARE(QString::fromStdWString(rule.applicationName), m_java);
        QCOMPARE(rule.action, platform::FirewallAction::Allow);
        QVERIFY(rule.enabled);
    }
    QCOMPARE(inbound.direction, platform::FirewallDirection::Inbound);
    QCOMPARE(outbound.direction, platform::FirewallDirection::Outbound);
    QVERIFY(elevation->starts.isEmpty());
    QCOMPARE(failed.count(), 0);
}

// The added column also fixes the order, inbound before outbound. For "only outbound" the existing
// rule matches despite its capitals, so just "Korvane" is added; the read-back then finds both and
// the result is true.
void FirewallTest::elevatedProcessAddsOnlyMissingRules_data()
{
    // Rules given as (name, true: this program in other letter case / false: another program).
    using Existing = QVector<QPair<QString, bool>>;
    QTest::addColumn<Existing>("existing");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<bool>("verified"); // the rules were read back afterwards
    QTest::newRow("both, letter case differs") << Existing{{"KORVANE", true}, {"korvane (outbound)", true}} << true
                                               << QStringList() << true;
    QTest::newRow("only outbound") << Existing{{"Korvane (OUTBOUND)", true}} << true << QStringList{"Korvane"} << true;
    QTest::newRow("only inbound") << Existing{{"korvane", true}} << true << QStringList{"Korvane (Outbound)"} << true;
    QTest::newRow("same names, other program") << Existing{{"Korvane", false}, {"Korvane (Outbound)", false}} << true
                                               << QStringList{"Korvane", "Korvane (Outbound)"} << true;
    // Added, but never seen: not known to be there.
    QTest::newRow("rules cannot be listed") << Existing{} << false << QStringList{"Korvane", "Korvane (Outbound)"} << false;
}

void FirewallTest::elevatedProcessAddsOnlyMissingRules()
{
    using Existing = QVector<QPair<QString, bool>>;
    QFETCH(Existing, existing);
    QFETCH(bool, listed);
    QFETCH(QStringList, added);
    QFETCH(bool, verified);
    if (listed) {
        for (const auto &[name, thisProgram] : existing) {
            // Upper-casing the whole path gives the same program in another spelling, which must
            // still count as a match. The other program must not, even under the right rule name.
            const QString program = thisProgram ? m_java.toUpper() : m_installPath + QStringLiteral("/other.exe");
            m_firewall->existing->push_back({name.toStdWString(), program.toStdWString()});
        }
    } else {
        // With no collection the engine cannot tell what exists, so it adds both rules. The fake
        // cannot list them afterwards either, and the result is false.
        m_firewall->existing.reset();
    }
    auto elevation = std::make_shared<FakeElevation>();
    elevation->elevated = true;
    auto manager = makeManager(elevation);

    // Called directly rather than through setFirewallRule(), because the return value tells
    // whether the rules were seen afterwards.
    QCOMPARE(manager->addFirewallRuleCom(m_java, QStringLiteral("Korvane")), verified);
    QStringList names;
    for (const platform::FirewallRule &rule : m_firewall->added)
        names << QString::fromStdWString(rule.name);
    QCOMPARE(names, added);
}

void FirewallTest::elevatedProcessWithoutFirewallFails()
{
    auto elevation = std::make_shared<FakeElevation>();
    elevation->elevated = true;
    m_firewall->opens = false;
    auto manager = makeManager(elevation);
    QSignalSpy failed(manager.get(), &InstallManager::firewallRuleFailed);

    manager->setFirewallRule();
    // The signal must not fire inside the call. QTRY_COMPARE then runs the event loop until the
    // count reaches 1 or its time is up.
    QCOMPARE(failed.count(), 0);
    QTRY_COMPARE(failed.count(), 1);
    QVERIFY(m_firewall->added.empty());
    QCOMPARE(newLogLines(), QStringList{"[WARN ] [InstallManager] Firewall rules could not be added for " + m_java});
}

// A rule handed to the firewall that does not show up in its collection was not added: the
// elevated process says so and the user gets the firewall error page.
void FirewallTest::rulesTheFirewallDidNotTakeAreAFailure()
{
    auto elevation = std::make_shared<FakeElevation>();
    elevation->elevated = true;
    m_firewall->keepsAdded = false;
    auto manager = makeManager(elevation);
    QSignalSpy failed(manager.get(), &InstallManager::firewallRuleFailed);

    manager->setFirewallRule();
    // Both rules are handed over before the verdict: a missing first rule does not stop the
    // second.
    QCOMPARE(int(m_firewall->added.size()), 2);
    QCOMPARE(newLogLines(), QStringList{"[WARN ] [InstallManager] Firewall rules could not be added for " + m_java});
    QTRY_COMPARE(failed.count(), 1);

    // The same manager tries again. The first attempt left the collection empty, so both rules are
    // handed over once more, now show up, and the failure count stays at 1.
    m_firewall->keepsAdded = true;
    manager->setFirewallRule();
    QCOMPARE(newLogLines(), QStringList{"[INFO ] [InstallManager] Firewall rules added for " + m_java});
    QCoreApplication::processEvents();
    QCOMPARE(failed.count(), 1);
}

// Success needs three things at once: the copy ended, its exit code is 0 and the rules can be
// seen. Each of the other rows breaks one of them. With exit code 1 the visible rules do not help,
// and while the copy is still running its exit code of 0 means nothing.
void FirewallTest::relaunchAwaitsTheElevatedCopy_data()
{
    QTest::addColumn<bool>("exited");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("rulesThere");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("ended with 0, rules there")
        << true << 0 << true << "[WARN ] [InstallManager] User accepted UAC prompt. Firewall rule added.";
    QTest::newRow("ended with 0, rules missing")
        << true << 0 << false << "[WARN ] [InstallManager] The elevated copy ended with exit code 0; the firewall rules were not added.";
    QTest::newRow("ended with 1")
        << true << 1 << true << "[WARN ] [InstallManager] The elevated copy ended with exit code 1; the firewall rules were not added.";
    QTest::newRow("still running")
        << false << 0 << true << "[WARN ] [InstallManager] The elevated copy did not end within 60 s; the firewall rules are not known to be added.";
}

// The rules count as added only once the elevated copy has ended with 0 and they can be seen.
void FirewallTest::relaunchAwaitsTheElevatedCopy()
{
    QFETCH(bool, exited);
    QFETCH(int, exitCode);
    QFETCH(bool, rulesThere);
    QFETCH(QString, logLine);

    // The fake starts no process, so the test itself puts in place what the elevated copy would
    // have added. This has to happen before setFirewallRule(), which looks for the rules after the
    // wait.
    if (rulesThere) {
        m_firewall->existing->push_back({L"Korvane", m_java.toStdWString()});
        m_firewall->existing->push_back({L"Korvane (Outbound)", m_java.toStdWString()});
    }
    auto elevation = std::make_shared<FakeElevation>();
    elevation->answer = {true, 0, 4242, exited, static_cast<std::uint32_t>(exitCode)};
    auto manager = makeManager(elevation);
    QSignalSpy failed(manager.get(), &InstallManager::firewallRuleFailed);

    manager->setFirewallRule();
    // In milliseconds; the "still running" log line names the same limit as 60 s.
    QCOMPARE(elevation->lastWaitMs, 60000);
    QCOMPARE(newLogLines(), QStringList{logLine});
    QCoreApplication::processEvents();
    // The expected count follows from the log line: only the row with the success text stays
    // without a signal.
    QCOMPARE(failed.count(), logLine.endsWith("Firewall rule added.") ? 0 : 1);
    // This process is not elevated, so it may look at the rules but must not add them itself.
    QVERIFY(m_firewall->added.empty());
}

void FirewallTest::relaunchOutcomes_data()
{
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<int>("emissions");
    // An accepted prompt: relaunchAwaitsTheElevatedCopy.
    QTest::newRow("declined") << false << 1223 << "[WARN ] [InstallManager] User cancelled UAC prompt." << 1;
    // Code 1223 is reported as the user's refusal, while another code, here 5, is quoted in the
    // log line. Both send one failure signal.
    QTest::newRow("other error") << false << 5 << "[WARN ] [InstallManager] Failed to elevate process. Error code: 5" << 1;
}

void FirewallTest::relaunchOutcomes()
{
    QFETCH(bool, started);
    QFETCH(int, errorCode);
    QFETCH(QString, logLine);
    QFETCH(int, emissions);

    auto elevation = std::make_shared<FakeElevation>();
    elevation->answer = {started, static_cast<std::uint32_t>(errorCode), 0};
    auto manager = makeManager(elevation);
    QSignalSpy failed(manager.get(), &InstallManager::firewallRuleFailed);

    manager->setFirewallRule();
    // The failure is delivered through the event queue, after the call has returned.
    QCOMPARE(failed.count(), 0);
    QCOMPARE(newLogLines(), QStringList{logLine});
    // The Java path is quoted because it contains a blank, as in "Games 7/Korvane"; unquoted it
    // would arrive as two arguments.
    QCOMPARE(elevation->starts,
             QStringList{kFirewallProgram + " --exe \"" + m_java + "\""});
    // The second pass gives a repeated emission the chance to show up, so the count proves exactly
    // one.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(failed.count(), emissions);
    // When nothing was started there is no result to check, so the firewall is not opened even for
    // reading.
    QCOMPARE(m_firewall->opened, 0);
}

void FirewallTest::startMenuShortcutBelowNonLatinFolder()
{
    const QString dataHome = m_tmp.filePath(QStringLiteral("Пользователь Ёжик/data"));
    // QStandardPaths takes the user's data folder from this variable on Unix, and the applications
    // folder lies below it. That moves the start menu into the temporary folder, under a name with
    // Cyrillic letters.
    qputenv("XDG_DATA_HOME", dataHome.toUtf8());
    auto harness = engineWithLauncher();
    const QString launcher = m_installPath + QStringLiteral("/Korvane.exe");

    harness->engine->setStartMenuIcon();
    const QString shortcut = dataHome + QStringLiteral("/applications/Korvane/Korvane.lnk");
    QCOMPARE(newLogLines(), QStringList{"[INFO ] [InstallManager] Created Start menu shortcut: " + shortcut});
    // On Unix the shortcut is a symbolic link despite its .lnk ending, so its target can be read
    // back directly.
    QCOMPARE(QFileInfo(shortcut).symLinkTarget(), launcher);
    qunsetenv("XDG_DATA_HOME");
}

void FirewallTest::startMenuWithoutUserFolderIsRefused()
{
    // The environment belongs to the whole process, so the value is kept for the tests that
    // follow.
    const QByteArray home = qgetenv("HOME");
    qunsetenv("HOME");
    qunsetenv("XDG_DATA_HOME");
    auto manager = makeManager(std::make_shared<FakeElevation>());
    manager->setStartMenuIcon();
    // Restored before the comparison, because a failing QCOMPARE leaves the function at once and
    // would skip it.
    qputenv("HOME", home);
    // Refused before any folder was made: had one been tried, the lines would name "/Korvane".
    QCOMPARE(newLogLines(), QStringList{"[ERROR] [InstallManage] Failed to create Start Menu directory: "});
}

void FirewallTest::desktopShortcut()
{
    const QByteArray home = qgetenv("HOME");
    const QString fakeHome = m_tmp.filePath(QStringLiteral("home"));
    qputenv("HOME", QFile::encodeName(fakeHome));
    // QStandardPaths reads the user's configured desktop folder from below this path. An inherited
    // value could lead to the real desktop although HOME has been changed.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(fakeHome + QStringLiteral("/.config")));
    auto harness = engineWithLauncher();
    InstallManager *manager = harness->engine.get();
    const QString launcher = m_installPath + QStringLiteral("/Korvane.exe");

    // A file where the desktop folder belongs: the shell link reports its step, the engine its verdict.
    QVERIFY(writeFile(fakeHome + QStringLiteral("/Desktop")));
    manager->setDesktopIcon();
    // Only the last line is compared, since the shell link logs a line of its own before the
    // engine's.
    QCOMPARE(newLogLines().constLast(), QStringLiteral("[ERROR] [InstallManage] Failed to create desktop shortcut"));

    // No desktop folder yet, as for a new user: made, as desktop environments do.
    QVERIFY(QFile::remove(fakeHome + QStringLiteral("/Desktop")));
    manager->setDesktopIcon();
    manager->setDesktopIcon(); // an existing shortcut is replaced
    const QString shortcut = fakeHome + QStringLiteral("/Desktop/Korvane.lnk");
    QCOMPARE(newLogLines(), (QStringList{"[INFO ] [InstallManager] Created desktop shortcut: " + shortcut,
                                      "[INFO ] [InstallManager] Created desktop shortcut: " + shortcut}));
    QCOMPARE(QFileInfo(shortcut).symLinkTarget(), launcher);
    qputenv("HOME", home);
    qunsetenv("XDG_CONFIG_HOME");
}

// Creates a QCoreApplication, which the queued signals need, but no GUI, so the tests run without
// a display.
QTEST_GUILESS_MAIN(FirewallTest)
#include "tst_firewall.moc"
