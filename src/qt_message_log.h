#pragma once

#include "logger.h"

#include <QtGlobal>

// Qt's own diagnostics (QML warnings and errors, the platform plugin's messages) in the program's
// log too, at the matching level and under their Qt category, so that a scene which fails to load
// says why. They still reach Qt's usual output as well.
//
// Messages wait in memory until startLogging(): until the single-instance guard is held, a copy
// must not touch the log. One object per run; it restores Qt's previous handler when it goes, so
// nothing is logged after the logger may be gone.
class QtMessageLog
{
public:
    QtMessageLog();
    ~QtMessageLog();
    QtMessageLog(const QtMessageLog &) = delete;
    QtMessageLog &operator=(const QtMessageLog &) = delete;

    // The logger exists now: what was held is written first, then every message as it comes.
    void startLogging();

    static Logger::Level levelOf(QtMsgType type);
    // The category a Qt message is logged under: Qt's own name, "Qt" for its default category.
    static QString categoryOf(const char *qtCategory);
};
