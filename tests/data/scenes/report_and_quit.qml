import QtQuick 2.15

// Reports what the entry point published, then asks the application to quit.
Item {
    Component.onCompleted: {
        logger.logInfo("Probe", "installPath=" + installManager.getInstallPath())
        logger.logInfo("Probe", "published=" + typeof installManager + "," + typeof winManager + "," + typeof logger)
        logger.logInfo("Probe", "organization=" + Qt.application.organization + "," + Qt.application.domain)
        Qt.quit()
    }
}
