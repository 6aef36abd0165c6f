#pragma once

#include "platform/file_tree.h"
#include "platform/proxy_settings.h"
#include "platform/registry.h"
#include "platform/system_probe.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Everything that talks to Windows directly. Each service sits behind a platform seam, so the
// host build runs stand-ins and tests can hand in fakes.
class WinManager : public QObject
{
    Q_OBJECT
public:
    explicit WinManager(QObject *parent = nullptr);
    explicit WinManager(std::unique_ptr<platform::SystemProbe> probe, QObject *parent = nullptr);
    ~WinManager() override;

    // Starts a program detached; true when it could be started.
    using ProgramStarter = std::function<bool(const QString &program, const QStringList &arguments)>;

    QString getArchitecture() const;
    // True for Windows older than Windows 10 version 1803; false when the version is unreadable.
    bool isWindowsVersionUnsupported();

    // True when the shortcut file was saved. Both paths are used as given; the shortcut starts
    // its target in the target's own folder.
    bool createShortcut(const QString &shortcutPath, const QString &targetPath);
    void saveInstallationRoot(const QString &installationFolder);
    void registerAppForUser(const QString &installationFolder);

    // The programs openProxySettings starts, and how; replaced by tests.
    void setProxySettingsPrograms(const platform::ProxySettingsPrograms &programs);
    void setProgramStarter(ProgramStarter starter);

public slots:
    bool isKorvixUrlSchemeRegistered();
    bool isAppRegisteredForUser();
    bool isInstallationRootRegistered();
    // Clears the three records, then wipes the folders they named (see removeInstalledFiles).
    void removeAllRegistryEntriesAndFiles();
    // True when the folder no longer exists afterwards. Hidden and system entries are not
    // removed; links inside the tree are removed as links and never followed.
    bool removeDirectoryRecursively(const QString &dirPath);
    void registerKorvixUrlScheme(const QString &launcherPath);

public:
    Q_INVOKABLE void openProxySettings();

private:
    void detectArchitecture();
    void removeInstalledFiles(const QString &folder);

    platform::MachineRecord m_systemInfo;
    quint16 m_processMachine = 0;
    quint16 m_nativeMachine = 0;
    QString m_architecture;

    std::unique_ptr<platform::SystemProbe> m_probe;
    std::unique_ptr<platform::Registry> m_registry;
    std::unique_ptr<platform::FileTree> m_fileTree;
    platform::ProxySettingsPrograms m_proxySettingsPrograms;
    ProgramStarter m_startProgram;
};
