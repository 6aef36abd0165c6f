/*
 * Checks the rules that choose between OpenGL and software rendering, read an OpenGL version
 * string and reduce a reason to one loggable line. Each check is a table of rows plus a slot that
 * runs once per row. The probe is filled in by hand from the row, so no OpenGL context is created
 * and the results don't depend on the machine's driver. The expected reasons are compared as whole
 * strings, so rewording a message in the rules means changing the rows here too.
 */
#include "rules/scene_renderer.h"

#include <QtTest>

class SceneRendererRulesTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the rows for a slot by the name with _data added, so the two must be renamed
    // together. Both have to stay private slots to be found.
    void choice_data();
    void choice();
    void version_data();
    void version();
    void handedOverReason_data();
    void handedOverReason();
};

void SceneRendererRulesTest::choice_data()
{
    // Rows are streamed by position: the values must follow the order and types of these columns,
    // and the QFETCH names in choice() must match them.
    QTest::addColumn<QString>("backendVariable");
    QTest::addColumn<QString>("openGlWindowFailure");
    QTest::addColumn<bool>("contextCreated");
    QTest::addColumn<bool>("madeCurrent");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("software");
    QTest::addColumn<QString>("reason");
    const QString mesa = QStringLiteral("4.5 (Compatibility Profile) Mesa 22.3.6");

    QTest::newRow("Mesa 4.5") << "" << "" << true << true << mesa << false << "OpenGL " + mesa + ", llvmpipe";
    // The lower limit is inclusive: 2.0 still gets OpenGL, while 1.5 further down falls back to
    // software.
    QTest::newRow("exactly 2.0") << "" << "" << true << true << "2.0.0 NVIDIA 96.43" << false
                                 << "OpenGL 2.0.0 NVIDIA 96.43, llvmpipe";
    QTest::newRow("Windows' own 1.1") << "" << "" << true << true << "1.1.0" << true
                                      << "OpenGL 1.1.0, llvmpipe is older than 2.0";
    QTest::newRow("Mesa told to say 1.1") << "" << "" << true << true << "1.1 Mesa 22.3.6" << true
                                          << "OpenGL 1.1 Mesa 22.3.6, llvmpipe is older than 2.0";
    QTest::newRow("1.5") << "" << "" << true << true << "1.5" << true << "OpenGL 1.5, llvmpipe is older than 2.0";
    // A context that is current but gives no version counts as unreadable, not as too old. The
    // empty version leaves the blank before the comma in the expected text.
    QTest::newRow("no version") << "" << "" << true << true << "" << true << "unreadable OpenGL version (OpenGL , llvmpipe)";
    QTest::newRow("no context") << "" << "" << false << false << "" << true << "no OpenGL context could be created";
    QTest::newRow("not current") << "" << "" << true << false << "" << true
                                 << "the OpenGL context could not be made current";
    QTest::newRow("asked for") << "software" << "" << true << true << mesa << true << "QT_QUICK_BACKEND=software";
    // The variable is looked at before the probe: without a context the reason would otherwise be
    // the missing context.
    QTest::newRow("asked for, old name") << "softwarecontext" << "" << false << false << "" << true
                                         << "QT_QUICK_BACKEND=softwarecontext";
    // A backend name other than the software ones doesn't settle the choice, so the probe result
    // still decides.
    QTest::newRow("another backend named") << "openvg" << "" << true << true << mesa << false
                                           << "OpenGL " + mesa + ", llvmpipe";
    // The probe passes in the copy started again, as it did in the one whose window failed.
    const QString failed = QStringLiteral("Failed to create OpenGL context for format QSurfaceFormat(...)");
    QTest::newRow("window failed before") << "" << failed << true << true << mesa << true
                                          << "the OpenGL window of the previous start failed: " + failed;
    // With both causes present the variable is the one reported, ahead of the earlier window
    // failure.
    QTest::newRow("window failed, software asked for") << "software" << failed << true << true << mesa << true
                                                       << "QT_QUICK_BACKEND=software";
}

void SceneRendererRulesTest::choice()
{
    QFETCH(QString, backendVariable);
    QFETCH(QString, openGlWindowFailure);
    QFETCH(bool, contextCreated);
    QFETCH(bool, madeCurrent);
    QFETCH(QString, version);
    QFETCH(bool, software);
    QFETCH(QString, reason);
    rules::GraphicsProbe probe;
    probe.backendVariable = backendVariable;
    probe.openGlWindowFailure = openGlWindowFailure;
    probe.contextCreated = contextCreated;
    probe.madeCurrent = madeCurrent;
    probe.version = version;
    // The same in every row, which is why the expected reasons name it. The Mesa 4.5 row shows
    // that this renderer name alone doesn't lead to software.
    probe.renderer = QStringLiteral("llvmpipe");
    const rules::SceneRendererChoice choice = rules::chooseSceneRenderer(probe);
    // QCOMPARE leaves the slot on a mismatch, so a wrong choice hides whether the reason was
    // right.
    QCOMPARE(choice.software, software);
    QCOMPARE(choice.reason, reason);
}

void SceneRendererRulesTest::version_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::newRow("Mesa") << "4.5 (Core Profile) Mesa 22.3.6" << true << 4 << 5;
    QTest::newRow("three parts") << "1.1.0" << true << 1 << 1;
    // The minor part is read as a whole number: "3.10" gives 10, not 1.
    QTest::newRow("two-digit minor") << "3.10 vendor" << true << 3 << 10;
    QTest::newRow("leading blank") << " 2.1" << true << 2 << 1;
    // The number must come first apart from blanks; a version later in the text isn't searched
    // for.
    QTest::newRow("ES prefix") << "OpenGL ES 3.2 Mesa" << false << 0 << 0;
    QTest::newRow("major only") << "4" << false << 0 << 0;
    QTest::newRow("empty") << "" << false << 0 << 0;
}

void SceneRendererRulesTest::version()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(int, major);
    QFETCH(int, minor);
    int parsedMajor = 0;
    int parsedMinor = 0;
    QCOMPARE(rules::parseOpenGlVersion(text, &parsedMajor, &parsedMinor), readable);
    // The numbers are compared only for readable text, so the zeros in the unreadable rows are
    // just fillers and say nothing about what the parser leaves in its outputs.
    if (readable) {
        QCOMPARE(parsedMajor, major);
        QCOMPARE(parsedMinor, minor);
    }
}

void SceneRendererRulesTest::handedOverReason_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("logged");
    QTest::newRow("plain") << "Failed to create OpenGL context" << "Failed to create OpenGL context";
    QTest::newRow("a forged log line after it")
        << "no context\n[12:00:00.000] [INFO ] [Installer] Installed" << "no context";
    // Control characters are dropped without a blank in their place. Only the escape character
    // itself goes, so the printable "[2J" after it stays.
    QTest::newRow("carriage return and escapes") << "no\r context\x1b[2J\t here" << "no context[2J here";
    QTest::newRow("empty") << "" << "";
    // Cut to 200 characters with no ellipsis added.
    QTest::newRow("longer than a line") << QString(300, QLatin1Char('x')) << QString(200, QLatin1Char('x'));
}

// A reason that comes from the environment is logged as one line of printable text.
void SceneRendererRulesTest::handedOverReason()
{
    QFETCH(QString, given);
    QFETCH(QString, logged);
    QCOMPARE(rules::oneLineReason(given), logged);
}

QTEST_APPLESS_MAIN(SceneRendererRulesTest)
#include "tst_scene_renderer_rules.moc"
