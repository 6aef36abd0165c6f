#include "isolated_user.h"
#include "logger.h"
#include "rules/system_rules.h"
#include "win_manager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace platform;

Q_DECLARE_METATYPE(platform::MachineRecord)
Q_DECLARE_METATYPE(platform::WindowsVersion)

namespace {

MachineRecord withWow64(std::uint16_t native, std::uint16_t process, std::uint16_t processor = 0xFFFF)
{
    MachineRecord record;
    record.hasIsWow64Process2 = true;
    record.isWow64Process2Succeeded = true;
    record.nativeMachine = native;
    record.processMachine = process;
    record.processorArchitecture = processor;
    return record;
}

MachineRecord withoutWow64(std::uint16_t processor)
{
    MachineRecord record;
    record.processorArchitecture = processor;
    return record;
}

class FakeProbe final : public SystemProbe
{
public:
    FakeProbe(MachineRecord machine, std::optional<WindowsVersion> version)
        : m_machine(machine), m_version(version) {}
    MachineRecord probeMachine() override { return m_machine; }
    std::optional<WindowsVersion> probeWindowsVersion() override { return m_version; }

private:
    MachineRecord m_machine;
    std::optional<WindowsVersion> m_version;
};

const QString kAvailable = QStringLiteral("IsWow64Process2 is available. Performing detailed architecture check.");
const QString kNotFound = QStringLiteral("IsWow64Process2 not found. Assume Rx86_64 machine.");

} // namespace

class SystemProbesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void architecture_data();
    void architecture();
    void windowsName_data();
    void windowsName();
    void supportBoundary_data();
    void supportBoundary();
    void winManagerLogsItsDecisions();
    void unreadableVersionIsSupportedAndSilent();

private:
    QStringList newLogLines() { return m_log.newMessages(); }

    QTemporaryDir m_tmp;
    LogTail m_log;
};

void SystemProbesTest::initTestCase()
{
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    QVERIFY(!Logger::instance(true).isDisabled());
    m_log = LogTail(Logger::currentLogPath());
}

void SystemProbesTest::architecture_data()
{
    QTest::addColumn<MachineRecord>("machine");
    QTest::addColumn<QString>("architecture");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("arm64 native") << withWow64(ImageFileMachineArm64, ImageFileMachineArm64) << "aarch64"
                                  << QStringList{kAvailable, "Running natively on ARM64 machine"};
    QTest::newRow("arm64, x64 process") << withWow64(ImageFileMachineArm64, ImageFileMachineAmd64) << "aarch64"
                                        << QStringList{kAvailable, "Running under emulation on ARM64 machine"};
    QTest::newRow("arm64, unknown process") << withWow64(ImageFileMachineArm64, ImageFileMachineUnknown) << "aarch64"
                                            << QStringList{kAvailable, "Running under emulation on ARM64 machine"};
    QTest::newRow("amd64") << withWow64(ImageFileMachineAmd64, ImageFileMachineUnknown) << "x86_64"
                           << QStringList{kAvailable, "Running on x86_64 machine"};
    QTest::newRow("i386 machine") << withWow64(ImageFileMachineI386, ImageFileMachineUnknown) << "x86_64"
                                  << QStringList{kAvailable};
    MachineRecord failing = withWow64(ImageFileMachineAmd64, ImageFileMachineUnknown);
    failing.isWow64Process2Succeeded = false;
    QTest::newRow("call fails") << failing << "" << QStringList{kAvailable};
    QTest::newRow("absent, intel") << withoutWow64(ProcessorArchitectureIntel) << "x86" << QStringList{kNotFound};
    QTest::newRow("absent, amd64") << withoutWow64(ProcessorArchitectureAmd64) << "x86_64" << QStringList{kNotFound};
    QTest::newRow("absent, arm64") << withoutWow64(ProcessorArchitectureArm64) << "" << QStringList{kNotFound};
}

void SystemProbesTest::architecture()
{
    QFETCH(MachineRecord, machine);
    QFETCH(QString, architecture);
    QFETCH(QStringList, lines);
    const rules::ArchitectureDecision decision = rules::decideArchitecture(machine);
    QCOMPARE(decision.architecture, architecture);
    QCOMPARE(decision.logLines, lines);
}

void SystemProbesTest::windowsName_data()
{
    QTest::addColumn<WindowsVersion>("version");
    QTest::addColumn<int>("processor");
    QTest::addColumn<QString>("name");
    QTest::newRow("10, x64") << WindowsVersion{10, 0, 17134, 1} << 9 << "Windows 10 build 17134.1 (x64)";
    QTest::newRow("10 last build") << WindowsVersion{10, 0, 21999, 0} << 0 << "Windows 10 build 21999.0 (x86)";
    QTest::newRow("11, arm64") << WindowsVersion{10, 0, 22000, 194} << 12 << "Windows 11 build 22000.194 (ARM64)";
    QTest::newRow("8.1") << WindowsVersion{6, 3, 9600, 0} << 9 << "Windows 6.3 build 9600.0 (x64)";
    QTest::newRow("7, unknown word") << WindowsVersion{6, 1, 7601, 0} << 5 << "Windows 6.1 build 7601.0";
    QTest::newRow("no suffix for 0xFFFF") << WindowsVersion{10, 0, 19045, 3803} << 0xFFFF
                                          << "Windows 10 build 19045.3803";
}

void SystemProbesTest::windowsName()
{
    QFETCH(WindowsVersion, version);
    QFETCH(int, processor);
    QFETCH(QString, name);
    QCOMPARE(rules::windowsName(version, static_cast<std::uint16_t>(processor)), name);
}

void SystemProbesTest::supportBoundary_data()
{
    QTest::addColumn<WindowsVersion>("version");
    QTest::addColumn<bool>("unsupported");
    QTest::newRow("10 build 17133") << WindowsVersion{10, 0, 17133, 0} << true;
    QTest::newRow("10 build 17134") << WindowsVersion{10, 0, 17134, 0} << false;
    QTest::newRow("10 build 19045") << WindowsVersion{10, 0, 19045, 0} << false;
    QTest::newRow("11") << WindowsVersion{10, 0, 22631, 0} << false;
    QTest::newRow("8.1") << WindowsVersion{6, 3, 9600, 0} << true;
    QTest::newRow("7") << WindowsVersion{6, 1, 7601, 0} << true;
    QTest::newRow("10.1 low build") << WindowsVersion{10, 1, 100, 0} << false;
    QTest::newRow("major 11") << WindowsVersion{11, 0, 0, 0} << false;
    QTest::newRow("build above 2^31") << WindowsVersion{10, 0, 0x80000000u, 0} << false;
}

void SystemProbesTest::supportBoundary()
{
    QFETCH(WindowsVersion, version);
    QFETCH(bool, unsupported);
    QCOMPARE(rules::isOlderThanWindows10_1803(version), unsupported);
}

void SystemProbesTest::winManagerLogsItsDecisions()
{
    newLogLines();
    WinManager manager(std::make_unique<FakeProbe>(withWow64(ImageFileMachineArm64, ImageFileMachineAmd64,
                                                             ProcessorArchitectureAmd64),
                                                   WindowsVersion{10, 0, 17133, 5}));
    QCOMPARE(manager.getArchitecture(), QStringLiteral("aarch64"));
    QCOMPARE(newLogLines(), (QStringList{"[INFO ] [WinManager] " + kAvailable,
                                         "[INFO ] [WinManager] Running under emulation on ARM64 machine"}));

    // The suffix comes from the processor word, never from the decided architecture.
    QVERIFY(manager.isWindowsVersionUnsupported());
    QCOMPARE(newLogLines(), QStringList{"[INFO ] [WinManager] Detected OS: Windows 10 build 17133.5 (x64)"});
    // No state is kept: every call probes and logs again.
    QVERIFY(manager.isWindowsVersionUnsupported());
    QCOMPARE(newLogLines().size(), 1);
}

void SystemProbesTest::unreadableVersionIsSupportedAndSilent()
{
    WinManager manager(std::make_unique<FakeProbe>(withoutWow64(ProcessorArchitectureIntel), std::nullopt));
    QCOMPARE(manager.getArchitecture(), QStringLiteral("x86"));
    newLogLines();
    QVERIFY(!manager.isWindowsVersionUnsupported());
    QCOMPARE(newLogLines(), QStringList());
}

QTEST_GUILESS_MAIN(SystemProbesTest)
#include "tst_system_probes.moc"
