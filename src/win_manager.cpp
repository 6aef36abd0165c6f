#include "win_manager.h"

#include "folder_replacement.h"
#include "logger.h"
#include "registry_key.h"
#include "platform/file_version.h"
#include "platform/shell_link.h"
#include "rules/installation_records.h"
#include "rules/paths.h"
#include "rules/system_rules.h"

#include <QDate>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>

namespace {
const char *const kCategory = "WinManager";

QStringList toQStringList(const std::vector<std::wstring> &texts)
{
    QStringList list;
    for (const std::wstring &text : texts)
        list << QString::fromStdWString(text);
    return list;
}

// Every file below the folder, hidden ones included; links are not followed.
quint64 folderSizeBytes(const QString &folder)
{
    quint64 bytes = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        bytes += static_cast<quint64>(files.fileInfo().size());
    }
    return bytes;
}

bool startDetached(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
}
} // namespace

WinManager::WinManager(QObject *parent)
    : WinManager(platform::createSystemProbe(), parent)
{
}

WinManager::WinManager(std::unique_ptr<platform::SystemProbe> probe, QObject *parent)
    : QObject(parent)
    , m_probe(std::move(probe))
    , m_registry(platform::createRegistry())
    , m_fileTree(platform::createFileTree())
    , m_proxySettingsPrograms(platform::proxySettingsPrograms())
    , m_startProgram(startDetached)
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

bool WinManager::createShortcut(const QString &shortcutPath, const QString &targetPath)
{
    // QString lengths count UTF-16 units, as the shell's buffer does.
    const platform::ShellLinkResult result
        = shortcutPath.size() > static_cast<int>(platform::kMaxShortcutPathLength)
              ? platform::ShellLinkResult::PathTooLong
              : platform::createShellLink(shortcutPath.toStdWString(), targetPath.toStdWString(),
                                          rules::toNativeSeparators(QFileInfo(targetPath).path()).toStdWString());
    const rules::LogLine failure = rules::shortcutFailureLine(result, shortcutPath);
    if (!failure.category.isEmpty())
        LOG_ERROR(failure.category, failure.message);
    return result == platform::ShellLinkResult::Saved;
}

void WinManager::saveInstallationRoot(const QString &installationFolder)
{
    RegistryKey(*m_registry, rules::kInstallationRootKey)
        .writeString(QStringLiteral("InstallationRoot"), rules::toNativeSeparators(installationFolder));
}

void WinManager::registerAppForUser(const QString &installationFolder)
{
    RegistryKey key(*m_registry, rules::kUninstallKey);
    const QVector<rules::RecordValue> values
        = rules::uninstallEntryValues(installationFolder, rules::toNativeSeparators);
    for (const rules::RecordValue &value : values)
        key.writeString(value.name, value.value);
    const QString launcherVersion
        = QString::fromStdWString(platform::fileVersion(rules::launcherPath(installationFolder).toStdWString()));
    const QVector<rules::RecordValue> details
        = rules::uninstallEntryDetails(launcherVersion, folderSizeBytes(installationFolder), QDate::currentDate());
    for (const rules::RecordValue &value : details) {
        if (value.isNumber)
            key.writeNumber(value.name, value.value.toUInt());
        else
            key.writeString(value.name, value.value);
    }
    LOG_INFO(kCategory, "Registered 'Korvane' for current user in registry.");
}

void WinManager::setProxySettingsPrograms(const platform::ProxySettingsPrograms &programs)
{
    m_proxySettingsPrograms = programs;
}

void WinManager::setProgramStarter(ProgramStarter starter)
{
    m_startProgram = std::move(starter);
}

bool WinManager::isKorvixUrlSchemeRegistered()
{
    if (!RegistryKey(*m_registry, rules::kUrlSchemeKey).contains(QStringLiteral("URL Protocol")))
        return false;
    return RegistryKey(*m_registry, rules::kUrlSchemeCommandKey).contains(rules::kDefaultValue);
}

bool WinManager::isAppRegisteredForUser()
{
    const RegistryKey key(*m_registry, rules::kUninstallKey);
    const QStringList required = {QStringLiteral("DisplayName"), QStringLiteral("UninstallString"),
                                  QStringLiteral("InstallLocation")};
    for (const QString &name : required) {
        if (!key.contains(name))
            return false;
    }
    for (const QString &name : required) {
        if (key.readString(name).isEmpty())
            return false;
    }
    return true;
}

bool WinManager::isInstallationRootRegistered()
{
    const RegistryKey key(*m_registry, rules::kInstallationRootKey);
    return key.contains(QStringLiteral("InstallationRoot"))
           && !key.readString(QStringLiteral("InstallationRoot")).isEmpty();
}

void WinManager::removeAllRegistryEntriesAndFiles()
{
    RegistryKey uninstallKey(*m_registry, rules::kUninstallKey);
    const QString location = uninstallKey.readString(QStringLiteral("InstallLocation"));
    uninstallKey.clear();

    RegistryKey rootKey(*m_registry, rules::kInstallationRootKey);
    const QString root = rootKey.readString(QStringLiteral("InstallationRoot"));
    rootKey.clear();

    RegistryKey(*m_registry, rules::kUrlSchemeKey).clear();

    const QStringList folders = rules::foldersToWipe(location, root, rules::toNativeSeparators);
    for (const QString &folder : folders)
        removeInstalledFiles(folder);

    LOG_INFO(kCategory, "Removed all Korvane registry entries and files due to mismatch.");
}

// The recorded folder may be one the user chose that held other things before, a drive root or
// a home folder. Only what an installation puts there is taken; the folder itself goes only
// when that leaves it empty.
void WinManager::removeInstalledFiles(const QString &folder)
{
    const auto nativeChild = [&folder](const QString &name) {
        return rules::toNativeSeparators(rules::childPath(folder, name));
    };

    // An unpacking stopped half way leaves its folders beside the runtime folder; they belong to
    // the installation too.
    FolderReplacement::removeLeftovers(nativeChild(rules::kBootstrapFolderName));
    removeDirectoryRecursively(nativeChild(rules::kBootstrapFolderName));
    const QStringList files = rules::installedFileNames();
    for (const QString &name : files) {
        const std::wstring path = nativeChild(name).toStdWString();
        switch (m_fileTree->kindOf(path)) {
        case platform::EntryKind::File: m_fileTree->removeFile(path); break;
        case platform::EntryKind::Link: m_fileTree->removeLink(path); break;
        default: break;
        }
    }

    const std::wstring folderPath = folder.toStdWString();
    if (m_fileTree->kindOf(folderPath) == platform::EntryKind::Directory)
        m_fileTree->removeEmptyDirectory(folderPath);
}

bool WinManager::removeDirectoryRecursively(const QString &dirPath)
{
    const std::wstring path = dirPath.toStdWString();
    switch (m_fileTree->kindOf(path)) {
    case platform::EntryKind::Directory: break;
    // A link to a folder is taken away as a link: what it points to is not part of the tree.
    case platform::EntryKind::Link: return m_fileTree->removeLink(path);
    default: return true;
    }

    const std::vector<platform::DirectoryEntry> entries = m_fileTree->listVisibleEntries(path);
    for (const platform::DirectoryEntry &entry : entries) {
        const QString child = rules::childPath(dirPath, QString::fromStdWString(entry.name));
        bool removed = false;
        switch (entry.kind) {
        case platform::EntryKind::Link: removed = m_fileTree->removeLink(child.toStdWString()); break;
        case platform::EntryKind::Directory: removed = removeDirectoryRecursively(child); break;
        default: removed = m_fileTree->removeFile(child.toStdWString()); break;
        }
        if (!removed)
            return false;
    }
    return m_fileTree->removeEmptyDirectory(path);
}

void WinManager::registerKorvixUrlScheme(const QString &launcherPath)
{
    RegistryKey schemeKey(*m_registry, rules::kUrlSchemeKey);
    const QVector<rules::RecordValue> values = rules::urlSchemeValues();
    for (const rules::RecordValue &value : values)
        schemeKey.writeString(value.name, value.value);

    RegistryKey(*m_registry, rules::kUrlSchemeCommandKey)
        .writeString(rules::kDefaultValue,
                     rules::urlSchemeCommand(launcherPath, rules::toNativeSeparators));
    LOG_INFO(kCategory, "Registered Korvix url");
}

void WinManager::openProxySettings()
{
    const platform::ProgramCommand &page = m_proxySettingsPrograms.settingsPage;
    if (m_startProgram(QString::fromStdWString(page.program), toQStringList(page.arguments)))
        return;
    const platform::ProgramCommand &fallback = m_proxySettingsPrograms.fallback;
    m_startProgram(QString::fromStdWString(fallback.program), toQStringList(fallback.arguments));
}
