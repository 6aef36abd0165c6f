#pragma once

#include <QString>

namespace rules {

// Windows form of a path: every "/" becomes "\", nothing else changes (no case folding,
// no trimming of trailing separators or dot segments).
QString toWindowsSeparators(const QString &path);

// The form used wherever a path is stored, compared or shown: the Windows form on Windows;
// elsewhere "/" is the native separator and the path stays as it is.
QString toNativeSeparators(const QString &path);

} // namespace rules
