// The scene tests' stand-in engine must offer exactly what the real InstallManager offers the scene:
// the same properties, signals and public slots with the same signatures (its test controls aside).
#include "install_manager.h"
#include "qml/stand_ins.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaProperty>
#include <QSet>
#include <QtTest>

namespace {

// Members of the stand-in that exist only for the tests.
const QSet<QByteArray> kTestControls = {
    "calls", "enoughSpace", "installPath", "firewallFails", "folderRefusal", "callsChanged()", "reset()", "setProgress(int)",
    "complete()", "failTask()", "clearCalls()"};

// "signal installComplete()", "slot bool checkDiskSpace(QString)", "property int installProgress".
QSet<QByteArray> sceneInterface(const QMetaObject &meta)
{
    QSet<QByteArray> members;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.access() != QMetaMethod::Public || kTestControls.contains(method.methodSignature()))
            continue;
        const char *kind = method.methodType() == QMetaMethod::Signal ? "signal " : "slot ";
        members << QByteArray(kind) + method.typeName() + ' ' + method.methodSignature();
    }
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty property = meta.property(i);
        if (kTestControls.contains(property.name()))
            continue;
        members << QByteArray("property ") + property.typeName() + ' ' + property.name()
                       + (property.isWritable() ? " writable" : "") + " notify "
                       + property.notifySignal().methodSignature();
    }
    return members;
}

QString describe(QSet<QByteArray> members)
{
    QStringList lines;
    for (const QByteArray &member : qAsConst(members))
        lines << QString::fromLatin1(member);
    lines.sort();
    return lines.join(QLatin1String("; "));
}

} // namespace

class TestStandIn : public QObject
{
    Q_OBJECT

private slots:
    void sameInterfaceAsTheEngine()
    {
        const QSet<QByteArray> real = sceneInterface(InstallManager::staticMetaObject);
        const QSet<QByteArray> standIn = sceneInterface(StandInInstallManager::staticMetaObject);
        QVERIFY2(real - standIn == QSet<QByteArray>(), qPrintable("missing in the stand-in: " + describe(real - standIn)));
        QVERIFY2(standIn - real == QSet<QByteArray>(), qPrintable("not in the engine: " + describe(standIn - real)));
        QVERIFY(real.contains("slot bool checkDiskSpace(QString)"));
        QVERIFY(real.contains("property bool canSafelyClose notify canSafelyCloseChanged()"));
    }
};

QTEST_GUILESS_MAIN(TestStandIn)
#include "tst_stand_in.moc"
