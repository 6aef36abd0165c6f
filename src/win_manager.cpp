#include "win_manager.h"

#include "logger.h"
#include "rules/system_rules.h"

namespace {
const char *const kCategory = "WinManager";
}

WinManager::WinManager(QObject *parent)
    : WinManager(platform::createSystemProbe(), parent)
{
}

WinManager::WinManager(std::unique_ptr<platform::SystemProbe> probe, QObject *parent)
    : QObject(parent)
    , m_probe(std::move(probe))
{
    detectArchitecture();
}

WinManager::~WinManager() = default;

void WinManager::detectArchitecture()
{
    m_architecture.clear();
    m_systemInfo = m_probe->probeMachine();
    m_processMachine = m_systemInfo.processMachine;
    m_nativeMachine = m_systemInfo.nativeMachine;

    const rules::ArchitectureDecision decision = rules::decideArchitecture(m_systemInfo);
    for (const QString &line : decision.logLines)
        LOG_INFO(kCategory, line);
    m_architecture = decision.architecture;
}

QString WinManager::getArchitecture() const
{
    return m_architecture;
}

bool WinManager::isWindowsVersionUnsupported()
{
    const std::optional<platform::WindowsVersion> version = m_probe->probeWindowsVersion();
    if (!version)
        return false;
    LOG_INFO(kCategory, QStringLiteral("Detected OS: ")
                            + rules::windowsName(*version, m_systemInfo.processorArchitecture));
    return rules::isOlderThanWindows10_1803(*version);
}
