#pragma once

#include <QStringList>
#include <QUrl>

namespace startup {

// The root documents of the two windows. Only test programs pass others.
struct SceneAddresses {
    QUrl main = QUrl(QStringLiteral("qrc:/main.qml"));
    QUrl unsupported = QUrl(QStringLiteral("qrc:/unsupported.qml"));
};

// The single-instance guard's key, shared by the interactive and the unattended run.
inline const char *const kInstanceKey = "a1b2c3d4-e5f6-7890-1234-567890abcdef";
// The publisher's web address, set as the organisation domain.
inline const QString kOrganizationDomain = QStringLiteral("https://zentrova.example/");

// Whether folders given on the command line follow the Windows rules (a drive path) or are
// absolute paths of the host.
#ifdef Q_OS_WIN
inline constexpr bool kWindowsPaths = true;
#else
inline constexpr bool kWindowsPaths = false;
#endif

// The application-wide window icon, from the program's resources.
inline const QString kWindowIconPath = QStringLiteral(":/assets/icos/korvaneIcon.ico");

// The entry point: picks the mode, runs it and returns the process exit code.
int run(int argc, char **argv, const SceneAddresses &scenes = SceneAddresses());

} // namespace startup
