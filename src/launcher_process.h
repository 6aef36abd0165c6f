#pragma once

#include <QString>

// Starts the installed launcher with no arguments in the installation folder, which it needs as
// its working folder: it opens its runtime by relative paths. On failure *errorText holds the
// system's reason.
bool startLauncher(const QString &launcherPath, const QString &installationFolder, QString *errorText);
