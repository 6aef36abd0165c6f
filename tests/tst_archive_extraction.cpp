// The package's entries written below the runtime folder: every byte checked on its way to disk. A
// write the system refuses (a file-size limit standing for a full disk), a damaged entry and an
// entry shorter than the archive's directory says each fail the unpacking with the file's name and
// the reason, and leave the old runtime exactly as it was. A package of many entries unpacks whole.
#include "isolated_user.h"
#include "logger.h"
#include "zipHandler.h"
#include "zip_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using Snapshot = QMap<QString, QByteArray>;

namespace {

const QString kHelper = QStringLiteral(KORVANE_HELPERS_DIR "/korvane_unpack_runtime");
const int kHelperTimeoutMs = 120000;

const QVector<ZipFixtureEntry> kOldRuntime = {{"bin/java.exe", "old java"}, {"lib/modules", "old modules"},
                                              {"legal/LICENSE", "old license"}};

// The package with a "lib/modules" of the given size.
QVector<ZipFixtureEntry> newRuntime(int modulesBytes)
{
    QByteArray modules;
    for (int i = 0; modules.size() < modulesBytes; ++i)
        modules += QByteArray::number(i) + ' ';
    modules.truncate(modulesBytes);
    return {{"bin/java.exe", "new java"}, {"lib/modules", modules}, {"lib/security/cacerts", "new cacerts"},
            {"legal/LICENSE", "new license"}};
}

// Overwrites a 32-bit field of the entry's local header and of its central directory record (the
// archive library refuses an entry whose two disagree). Offsets are the field's in each record.
bool patchEntryField(QByteArray *archive, const QByteArray &name, int localOffset, int centralOffset, quint32 value)
{
    int patched = 0;
    const struct {
        QByteArray signature;
        int nameAt;
        int fieldAt;
    } records[] = {{QByteArray("PK\x03\x04", 4), 30, localOffset}, {QByteArray("PK\x01\x02", 4), 46, centralOffset}};
    for (const auto &record : records) {
        for (int at = archive->indexOf(record.signature); at >= 0; at = archive->indexOf(record.signature, at + 1)) {
            if (archive->mid(at + record.nameAt, name.size()) != name)
                continue;
            qToLittleEndian<quint32>(value, archive->data() + at + record.fieldAt);
            ++patched;
        }
    }
    return patched == 2;
}

quint32 entryField(const QByteArray &archive, const QByteArray &name, int centralOffset)
{
    const QByteArray central("PK\x01\x02", 4);
    for (int at = archive.indexOf(central); at >= 0; at = archive.indexOf(central, at + 1)) {
        if (archive.mid(at + 46, name.size()) == name)
            return qFromLittleEndian<quint32>(archive.constData() + at + centralOffset);
    }
    return 0;
}

} // namespace

class ArchiveExtractionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void failedUnpackingKeepsOldRuntime_data();
    void failedUnpackingKeepsOldRuntime();
    void manyEntriesUnpackWhole();

private:
    QTemporaryDir m_tmp;
    QString m_target;
};

void ArchiveExtractionTest::initTestCase()
{
    qputenv("TMPDIR", QFile::encodeName(m_tmp.filePath("tmpdir")));
    QDir().mkpath(m_tmp.filePath("tmpdir"));
    QVERIFY(!Logger::instance(true).isDisabled());
}

void ArchiveExtractionTest::init()
{
    static int round = 0;
    m_target = m_tmp.filePath(QStringLiteral("install %1/Korvane/bootstrap").arg(++round));
    QVERIFY(QDir().mkpath(QFileInfo(m_target).path()));
}

void ArchiveExtractionTest::failedUnpackingKeepsOldRuntime_data()
{
    QTest::addColumn<int>("modulesBytes");
    QTest::addColumn<QString>("damage");   // "crc", "size" or none
    QTest::addColumn<QString>("sizeLimit"); // the unpacking's file-size limit in KiB (ulimit -f)
    QTest::addColumn<QString>("reason");    // $staging/ stands for the unpacking's own folder

    // A file larger than the limit: the system refuses the write that crosses it.
    QTest::newRow("a write refused in the middle of a file")
        << 256 * 1024 << QString() << "64" << "$staging/lib/modules could not be written: File too large";
    // Smaller than a file's write buffer: only its last flush, at the close, meets the refusal.
    QTest::newRow("the last bytes of a file refused")
        << 6 * 1024 << QString() << "4" << "$staging/lib/modules could not be written: File too large";
    QTest::newRow("an entry whose CRC does not match")
        << 64 * 1024 << "crc" << "unlimited" << "entry \"lib/modules\" of the package is damaged: its CRC does not match its content";
    // The archive library checks the CRC only once the listed size has been read: a short entry
    // passes it, and only the count of bytes tells.
    QTest::newRow("an entry shorter than its directory says")
        << 64 * 1024 << "size" << "unlimited"
        << "entry \"lib/modules\" of the package is damaged: 65536 bytes unpacked where its directory lists 65537";
}

// The unpacking fails with the file and the reason, and the runtime folder is the old one, whole;
// nothing of the unpacking stays beside it.
void ArchiveExtractionTest::failedUnpackingKeepsOldRuntime()
{
    QFETCH(int, modulesBytes);
    QFETCH(QString, damage);
    QFETCH(QString, sizeLimit);
    QFETCH(QString, reason);

    QVERIFY(writeZip(m_tmp.filePath("old.zip"), kOldRuntime));
    QVERIFY(ZipHandler::unzip(m_tmp.filePath("old.zip"), m_target));
    QVERIFY(writeFile(m_target + "/notes.txt", "the user's"));
    const Snapshot before = contentOf(m_target);

    const QString archivePath = m_tmp.filePath(QStringLiteral("new %1.zip").arg(QTest::currentDataTag()));
    QVERIFY(writeZip(archivePath, newRuntime(modulesBytes)));
    if (!damage.isEmpty()) {
        QFile file(archivePath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray archive = file.readAll();
        const bool crc = damage == "crc";
        const quint32 value = entryField(archive, "lib/modules", crc ? 16 : 24) + 1;
        QVERIFY(patchEntryField(&archive, "lib/modules", crc ? 14 : 22, crc ? 16 : 24, value));
        QVERIFY(file.seek(0) && file.write(archive) == archive.size());
        file.close();
        QCOMPARE(file.error(), QFileDevice::NoError);
    }

    // The limit holds for the unpacking alone; a write that crosses it fails with EFBIG instead of
    // ending the process with SIGXFSZ.
    const IsolatedUser user;
    auto process = user.start("bash", {"-c", "trap '' XFSZ; ulimit -f " + sizeLimit + "; exec \"$0\" \"$@\"", kHelper,
                                       archivePath, m_target});
    QVERIFY(process->waitForFinished(kHelperTimeoutMs));
    const QString stderrText = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
    QCOMPARE(process->exitCode(), 1);

    const QString staging = QFileInfo(m_target).path() + "/.unpacking-bootstrap-";
    const QString pattern = "^" + QRegularExpression::escape(reason).replace(QRegularExpression::escape("$staging"),
                                                                             QRegularExpression::escape(staging) + "[^/]+")
                            + "$";
    QVERIFY2(QRegularExpression(pattern).match(stderrText).hasMatch(), qPrintable(stderrText));
    QVERIFY2(user.log().contains("[ERROR] [ZipHandler] Could not unzip " + archivePath + ": " + stderrText), qPrintable(user.log()));
    QCOMPARE(contentOf(m_target), before);
    QCOMPARE(QDir(QFileInfo(m_target).path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             (QStringList{".bootstrap.lock", "bootstrap"}));
}

// Thousands of entries spread over the workers, with large ones among them, folders of their own,
// a read-only file, a link and a name stored twice: the folder is exactly the package.
void ArchiveExtractionTest::manyEntriesUnpackWhole()
{
    QVector<ZipFixtureEntry> entries;
    for (int i = 0; i < 3000; ++i)
        entries.append({QStringLiteral("lib/part%1/file%2").arg(i % 37).arg(i), QByteArray::number(i).repeated(i % 50 + 1)});
    for (int i = 0; i < 3; ++i)
        entries.append({QStringLiteral("lib/large%1").arg(i), QByteArray(3 * 1024 * 1024 + i, char('a' + i))});
    entries.append({"bin/java.exe", "java", false, true});
    entries.append({"bin/javaw", "java.exe", true});
    // A name stored twice is written once, as the last entry has it.
    entries.append(ZipFixtureEntry{"lib/twice", "first"});
    entries.append(ZipFixtureEntry{"lib/twice", QByteArray(2 * 1024 * 1024, 'z')});
    QVERIFY(writeZip(m_tmp.filePath("many.zip"), entries));

    QString problem;
    QVERIFY2(ZipHandler::unzip(m_tmp.filePath("many.zip"), m_target, &problem), qPrintable(problem));
    Snapshot expected = contentOf(entries);
    expected.remove("bin/javaw");
    Snapshot found = contentOf(m_target);
    found.remove("bin/javaw");
    QCOMPARE(found.size(), expected.size());
    QVERIFY(found == expected);
    QCOMPARE(QFileInfo(m_target + "/bin/javaw").symLinkTarget(), m_target + "/bin/java.exe");
    QVERIFY(!(QFileInfo(m_target + "/bin/java.exe").permissions() & QFileDevice::WriteOwner));
}

QTEST_MAIN(ArchiveExtractionTest)
#include "tst_archive_extraction.moc"
