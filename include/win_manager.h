#pragma once

#include "platform/system_probe.h"

#include <QObject>
#include <QString>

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

    QString getArchitecture() const;
    // True for Windows older than Windows 10 version 1803; false when the version is unreadable.
    bool isWindowsVersionUnsupported();

private:
    void detectArchitecture();

    platform::MachineRecord m_systemInfo;
    quint16 m_processMachine = 0;
    quint16 m_nativeMachine = 0;
    QString m_architecture;

    std::unique_ptr<platform::SystemProbe> m_probe;
};
