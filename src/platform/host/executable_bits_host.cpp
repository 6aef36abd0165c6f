// Host stand-in: adds the execute bit wherever the read bit is set, as an installed program needs.
#include "platform/executable_bits.h"

#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace platform {

bool markExecutable(const std::wstring &path)
{
    const QByteArray name = QFile::encodeName(QString::fromStdWString(path));
    struct stat status {};
    if (stat(name.constData(), &status) != 0)
        return false;
    const mode_t readable = status.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
    return chmod(name.constData(), (status.st_mode & 07777) | (readable >> 2)) == 0;
}

} // namespace platform
