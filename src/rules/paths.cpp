#include "rules/paths.h"

namespace rules {

QString toWindowsSeparators(const QString &path)
{
    QString converted = path;
    converted.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return converted;
}

QString toNativeSeparators(const QString &path)
{
#ifdef Q_OS_WIN
    return toWindowsSeparators(path);
#else
    return path;
#endif
}

} // namespace rules
