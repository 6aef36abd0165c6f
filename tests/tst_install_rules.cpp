// The engine's pure rules as tables: archive entries, the metadata protocol, cache names, digests,
// the volume of a Windows path, the unattended options, the one-file setup's arguments and the usage.
#include "rules/archive_entries.h"
#include "rules/bootstrap_service.h"
#include "rules/command_line.h"
#include "rules/install_location.h"

#include <QtTest>

using rules::ArchiveEntry;
// Test data columns are stored through Qt's metatype system, so this vector type is declared
// before archiveEntries_data() and archiveEntries() use it in addColumn and QFETCH.
Q_DECLARE_METATYPE(QVector<ArchiveEntry>)

class InstallRulesTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds its tests among the private slots: a slot named like a test plus "_data" runs
    // first and fills the table, then the test runs once for each row. The two names have to be
    // changed together, or the test loses its rows.
    void archiveEntries_data();
    void archiveEntries();
    void metadataRequestsInOrder();
    void metadataAnswers_data();
    void metadataAnswers();
    void cacheNames_data();
    void cacheNames();
    void digestsIgnoreCase();
    void serviceOverride_data();
    void serviceOverride();
    void driveRoots_data();
    void driveRoots();
    void unattendedOptions_data();
    void unattendedOptions();
    void setupFileArguments_data();
    void setupFileArguments();
    void usageNamesTheStartedFile_data();
    void usageNamesTheStartedFile();
    void usageForABoxHasNoColumns();
};

// A row holds the entries in archive order and the exact refusal expected for the list; an empty
// refusal means the archive is accepted.
void InstallRulesTest::archiveEntries_data()
{
    QTest::addColumn<QVector<ArchiveEntry>>("entries");
    QTest::addColumn<QString>("refusal");
    const auto file = [](const QString &name) { return ArchiveEntry{name, false, QString()}; };
    const auto link = [](const QString &name, const QString &target) { return ArchiveEntry{name, true, target}; };

    // A folder entry with a trailing slash and a name with a leading "./" are both ordinary and
    // must pass.
    QTest::newRow("runtime tree") << QVector<ArchiveEntry>{file("bin/"), file("bin/java.exe"), file("./lib/rt.jar")} << "";
    // The name would resolve to "x", still inside the folder, but a ".." part in an entry name is
    // refused without resolving it. Link targets are treated differently, see "link inside".
    QTest::newRow("inner dot-dot that stays inside is still refused")
        << QVector<ArchiveEntry>{file("bin/../x")} << "entry \"bin/../x\" climbs out with \"..\"";
    QTest::newRow("parent") << QVector<ArchiveEntry>{file("bin/java.exe"), file("../x")}
                            << "entry \"../x\" climbs out with \"..\"";
    // Backslashes separate folders on Windows, so "..\x" has to be split just like "../x"; a check
    // for forward slashes alone would see one harmless name.
    QTest::newRow("backslash parent") << QVector<ArchiveEntry>{file("..\\x")} << "entry \"..\\x\" climbs out with \"..\"";
    QTest::newRow("deep backslash parent") << QVector<ArchiveEntry>{file("bin\\..\\..\\x")}
                                           << "entry \"bin\\..\\..\\x\" climbs out with \"..\"";
    QTest::newRow("absolute") << QVector<ArchiveEntry>{file("/etc/x")} << "entry \"/etc/x\" is absolute or names a drive";
    QTest::newRow("absolute backslash") << QVector<ArchiveEntry>{file("\\Windows\\x")}
                                        << "entry \"\\Windows\\x\" is absolute or names a drive";
    // Without a separator after the colon Windows reads this as relative to the current folder of
    // drive C, so it leaves the target folder just as "C:/x" does.
    QTest::newRow("drive") << QVector<ArchiveEntry>{file("C:x")} << "entry \"C:x\" is absolute or names a drive";
    QTest::newRow("drive root") << QVector<ArchiveEntry>{file("C:/x")} << "entry \"C:/x\" is absolute or names a drive";
    // Nothing is left once the "." part is dropped, unlike "./lib/rt.jar", which still names a
    // file.
    QTest::newRow("empty") << QVector<ArchiveEntry>{file("./")} << "entry \"./\" has an empty name";
    // A target is resolved from the folder that holds the link: "bin" plus "../lib/a" gives
    // "lib/a", which is inside. So ".." is allowed in a target as long as the result stays in the
    // folder.
    QTest::newRow("link inside") << QVector<ArchiveEntry>{file("lib/a"), link("bin/a", "../lib/a")} << "";
    // One ".." more than above: the first leaves "bin" for the root of the folder, the second
    // climbs over it.
    QTest::newRow("link out") << QVector<ArchiveEntry>{link("bin/a", "../../x")}
                              << "entry \"bin/a\" is a link that points out of the folder";
    QTest::newRow("link absolute") << QVector<ArchiveEntry>{link("a", "/etc")}
                                   << "entry \"a\" is a link to an absolute path";
    QTest::newRow("link to drive") << QVector<ArchiveEntry>{link("a", "C:\\Windows")}
                                   << "entry \"a\" is a link to an absolute path";
    // Writing "a/x" would follow the link and land in "b/x". It is refused although "b" lies
    // inside, so the verdict on an entry depends on the links elsewhere in the list.
    QTest::newRow("entry through a link") << QVector<ArchiveEntry>{link("a", "b"), file("b/"), file("a/x")}
                                          << "entry \"a/x\" is stored below the link \"a\"";
    // Both entries break a rule; the link itself is the one reported, since its target ".."
    // already leaves the root.
    QTest::newRow("link out then entry through it") << QVector<ArchiveEntry>{link("out", ".."), file("out/x")}
                                                    << "entry \"out\" is a link that points out of the folder";
    // Read as text, "sub/../here/../x" shortens to "x" and looks harmless. On disk "here" leads to
    // the root itself, so the ".." after it climbs above the root. That is why a target may not
    // pass through another link.
    QTest::newRow("link through another link")
        << QVector<ArchiveEntry>{link("here", "."), link("sub/away", "../here/../x")}
        << "entry \"sub/away\" is a link that points through another link";
}

void InstallRulesTest::archiveEntries()
{
    QFETCH(QVector<ArchiveEntry>, entries);
    QFETCH(QString, refusal);
    // The whole sentence is compared, so a change of wording in the rule needs the same change in
    // the table.
    QCOMPARE(rules::unsafeArchiveEntry(entries), refusal);
}

void InstallRulesTest::metadataRequestsInOrder()
{
    // Port -1 stands for "no port given", as in QUrl, and must leave no ":port" in the address.
    const QVector<rules::MetadataRequest> requests = rules::metadataRequests({"bootstrap.example", -1}, "x86_64");
    QStringList described;
    // Type and address are joined into one text per request, so a single comparison covers the
    // number of requests, their order and their content. The fully encoded form keeps percent
    // escapes visible.
    for (const rules::MetadataRequest &request : requests)
        described << request.type + " " + request.url.toString(QUrl::FullyEncoded);
    QCOMPARE(described, (QStringList{
        "package https://bootstrap.example/v1/vcs/bootstrap/package?os_type=windows&os_arch=x86_64&package_type=zip",
        "runner https://bootstrap.example/v1/vcs/bootstrap/executable?os_type=windows&os_arch=x86_64&exec_type=runner",
        "updater https://bootstrap.example/v1/vcs/bootstrap/executable?os_type=windows&os_arch=x86_64&exec_type=updater"}));

    // An explicit port must show up in the address, and "&" inside a value must become "%26"; left
    // bare, it would end os_arch at "a" and start a new parameter "b".
    const QUrl local = rules::metadataRequests({"127.0.0.1", 40123}, "a&b").first().url;
    QCOMPARE(local.toString(QUrl::FullyEncoded),
             QStringLiteral("https://127.0.0.1:40123/v1/vcs/bootstrap/package?os_type=windows&os_arch=a%26b&package_type=zip"));
}

// The link, md5 and size columns are filled for rejected answers too, because the parser still
// hands over the fields it could read when another one is missing.
void InstallRulesTest::metadataAnswers_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("rejection");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("md5");
    QTest::addColumn<qint64>("size");
    // One message serves a field that is absent, empty or of the wrong type.
    const QString missing = "JSON response is missing 'download_link' or 'md5'.";
    const QString unparsable = "Failed to parse JSON response.";

    // Unknown keys such as "x" are ignored, and the digest keeps the case it came in;
    // digestsMatch() is what evens out the case.
    QTest::newRow("complete") << QByteArray(R"({"download_link":"https://cdn.example/p.zip","md5":"AB","size":1234,"x":1})")
                              << "" << "https://cdn.example/p.zip" << "AB" << qint64(1234);
    // The size is optional: its absence reads as 0 and does not reject the answer.
    QTest::newRow("no size") << QByteArray(R"({"download_link":"https://cdn.example/p.zip","md5":"ab"})")
                             << "" << "https://cdn.example/p.zip" << "ab" << qint64(0);
    // A size that is not a whole number counts as unknown, 0, and is not cut down to 1.
    QTest::newRow("fractional size") << QByteArray(R"({"download_link":"l/p.zip","md5":"ab","size":1.5})")
                                     << "" << "l/p.zip" << "ab" << qint64(0);
    QTest::newRow("string size") << QByteArray(R"({"download_link":"l/p.zip","md5":"ab","size":"12"})")
                                 << "" << "l/p.zip" << "ab" << qint64(0);
    // 3000000000 would fit the qint64 field, but it lies above the 32-bit limit of 2147483647 and
    // so reads as 0. The next row pins the last value that is kept.
    QTest::newRow("size beyond 32 bits") << QByteArray(R"({"download_link":"l/p.zip","md5":"ab","size":3000000000})")
                                         << "" << "l/p.zip" << "ab" << qint64(0);
    QTest::newRow("largest 32-bit size") << QByteArray(R"({"download_link":"l/p.zip","md5":"ab","size":2147483647})")
                                         << "" << "l/p.zip" << "ab" << qint64(2147483647);
    // Far outside any integer: must read as 0 without an overflowing conversion.
    QTest::newRow("size 1e19") << QByteArray(R"({"download_link":"l/p.zip","md5":"ab","size":1e19})")
                               << "" << "l/p.zip" << "ab" << qint64(0);
    QTest::newRow("size -1e300") << QByteArray(R"({"download_link":"l/p.zip","md5":"ab","size":-1e300})")
                                 << "" << "l/p.zip" << "ab" << qint64(0);
    // The lower limit is inclusive as well: -2147483648 comes through unchanged.
    QTest::newRow("smallest 32-bit size") << QByteArray(R"({"download_link":"l/p.zip","md5":"ab","size":-2147483648})")
                                          << "" << "l/p.zip" << "ab" << qint64(-2147483648LL);
    // Negative sizes within the range are passed on as they are, so code using the size cannot
    // take it to be zero or more.
    QTest::newRow("negative size") << QByteArray(R"({"download_link":"l/p.zip","md5":"ab","size":-5})")
                                   << "" << "l/p.zip" << "ab" << qint64(-5);
    // Rejected for its missing link, yet md5 and size are still filled in; the rejection has to be
    // looked at before the other fields.
    QTest::newRow("no link") << QByteArray(R"({"md5":"ab","size":1})") << missing << "" << "ab" << qint64(1);
    // The number 12 is not turned into the text "12": a value of the wrong type reads as empty,
    // which then counts as missing.
    QTest::newRow("numeric md5") << QByteArray(R"({"download_link":"l/p.zip","md5":12})") << missing << "l/p.zip" << ""
                                 << qint64(0);
    QTest::newRow("empty md5") << QByteArray(R"({"download_link":"l/p.zip","md5":""})") << missing << "l/p.zip" << ""
                               << qint64(0);
    QTest::newRow("link not a string") << QByteArray(R"({"download_link":["l"],"md5":"ab"})") << missing << "" << "ab"
                                       << qint64(0);
    // This is valid JSON, but the top level must be an object, so it gets the same message as text
    // that is no JSON at all.
    QTest::newRow("array") << QByteArray(R"([{"download_link":"l/p.zip","md5":"ab"}])") << unparsable << "" << ""
                           << qint64(0);
    QTest::newRow("empty body") << QByteArray() << unparsable << "" << "" << qint64(0);
    QTest::newRow("html page") << QByteArray("<html><body>502 Bad Gateway</body></html>") << unparsable << "" << ""
                               << qint64(0);
}

void InstallRulesTest::metadataAnswers()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, rejection);
    QFETCH(QString, link);
    QFETCH(QString, md5);
    QFETCH(qint64, size);

    const rules::MetadataAnswer answer = rules::parseMetadataAnswer(body);
    QCOMPARE(answer.rejection, rejection);
    // The fields are compared for accepted answers and for those with a missing field, whose
    // message starts with "JSON". The message for unparsable bodies starts with "Failed", so in
    // those rows the link, md5 and size columns are fillers.
    if (rejection.isEmpty() || rejection.startsWith("JSON")) {
        QCOMPARE(answer.downloadLink.toString(), link);
        QCOMPARE(answer.md5, md5);
        QCOMPARE(answer.size, size);
    }
}

// An empty expected name means the link is refused; the name is never repaired into something
// usable.
void InstallRulesTest::cacheNames_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("name");

    // The name comes from the path alone: the slash in the query must not make it "b".
    QTest::newRow("plain") << "https://cdn.example/files/jre-17.zip?sig=a/b" << "jre-17.zip";
    QTest::newRow("encoded blank") << "https://cdn.example/files/Korvane%20Setup.exe" << "Korvane Setup.exe";
    // The escapes are UTF-8 bytes, two for each Cyrillic letter, and must be decoded together.
    QTest::newRow("cyrillic") << "https://cdn.example/%D0%BB%D0%B0%D1%83%D0%BD%D1%87%D0%B5%D1%80.exe" << "лаунчер.exe";
    // "%2F" does not split the URL path, so the last segment decodes to "../../evil.exe". The
    // check therefore has to look at the decoded name; used as a file name, it would climb out of
    // the cache folder.
    QTest::newRow("encoded slash") << "https://cdn.example/files/..%2F..%2Fevil.exe" << "";
    QTest::newRow("encoded backslash") << "https://cdn.example/files/..%5C..%5Cevil.exe" << "";
    // Decodes to "..", the parent folder and not a file.
    QTest::newRow("encoded dot-dot") << "https://cdn.example/files/%2E%2E" << "";
    QTest::newRow("no name") << "https://cdn.example/files/" << "";
    QTest::newRow("host only") << "https://cdn.example" << "";
    // Windows reserves device names such as CON even when an extension follows.
    QTest::newRow("device name") << "https://cdn.example/files/CON.zip" << "";
    // On NTFS the colon would address a stream named "evil" attached to "a.exe" instead of a file
    // of that name.
    QTest::newRow("stream colon") << "https://cdn.example/files/a.exe:evil" << "";
    // Windows drops a trailing dot, so the file on disk would be called "runner" and not match the
    // name asked for.
    QTest::newRow("trailing dot") << "https://cdn.example/files/runner." << "";
    // "%0A" is a line feed once decoded, which Windows does not allow in file names.
    QTest::newRow("control character") << "https://cdn.example/files/a%0Ab.exe" << "";
    QTest::newRow("wildcard") << "https://cdn.example/files/a%2A.exe" << "";
}

void InstallRulesTest::cacheNames()
{
    QFETCH(QString, link);
    QFETCH(QString, name);
    QString problem;
    QCOMPARE(rules::cacheFileName(QUrl(link, QUrl::TolerantMode), &problem), name);
    // Exactly one of the two results is filled: a name without a problem, or a problem without a
    // name.
    QCOMPARE(problem.isEmpty(), !name.isEmpty());
    if (!problem.isEmpty())
        QVERIFY(problem.startsWith("Download link does not end in a usable file name: "));
}

void InstallRulesTest::digestsIgnoreCase()
{
    QVERIFY(rules::digestsMatch("d47674ac2c7e54972b55dccb0338e717", "D495655882F9D46F63A4F23FEACB0C09"));
    QVERIFY(rules::digestsMatch("d47674ac2c7e54972b55dccb0338e717", "d47674ac2c7e54972b55dccb0338e717"));
    // Differs from the first digest in its last digit only.
    QVERIFY(!rules::digestsMatch("d47674ac2c7e54972b55dccb0338e717", "d44248aea83174f7ddde5bc7b0908a85"));
    // An empty digest must not pass as a match for a real one.
    QVERIFY(!rules::digestsMatch("", "d47674ac2c7e54972b55dccb0338e717"));
}

// An empty host with port -1 marks a text that must be refused.
void InstallRulesTest::serviceOverride_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("address") << "127.0.0.1:40123" << "127.0.0.1" << 40123;
    QTest::newRow("name") << "localhost:8443" << "localhost" << 8443;
    // The brackets keep the colons of the address apart from the one before the port; they are not
    // part of the resulting host.
    QTest::newRow("ipv6") << "[::1]:8443" << "::1" << 8443;
    // The port is compulsory: no default is filled in.
    QTest::newRow("no port") << "127.0.0.1" << "" << -1;
    // Ports run from 1 to 65535, so 0 and, in the next row, 65536 fall just outside.
    QTest::newRow("port zero") << "127.0.0.1:0" << "" << -1;
    QTest::newRow("port too big") << "127.0.0.1:65536" << "" << -1;
    QTest::newRow("with scheme") << "https://127.0.0.1:8443" << "" << -1;
    QTest::newRow("with path") << "127.0.0.1:8443/x" << "" << -1;
    // In a URL, text before "@" is a user name and the host follows it; an override may hold
    // nothing but host and port.
    QTest::newRow("user part") << "evil@127.0.0.1:8443" << "" << -1;
}

void InstallRulesTest::serviceOverride()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    const std::optional<rules::ServiceAddress> address = rules::parseServiceOverride(text);
    // For a refused text there is no value at all, so the -1 in the port column is not compared.
    QCOMPARE(address.has_value(), !host.isEmpty());
    if (address) {
        QCOMPARE(address->host, host);
        QCOMPARE(address->port, port);
    }
}

// The root is returned as written, with the letter's case and the kind of slash kept:
// "d:/Games/Korvane" gives "d:/". An empty root means the path does not start at the root of a
// drive.
void InstallRulesTest::driveRoots_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("root");

    QTest::newRow("default folder") << "C:\\Users\\Anna\\AppData\\Local\\Zentrova\\Korvane" << "C:\\";
    QTest::newRow("forward slashes") << "d:/Games/Korvane" << "d:/";
    QTest::newRow("drive root") << "E:\\" << "E:\\";
    // Relative to the current folder of drive C, hence no root although a drive is named.
    QTest::newRow("drive without separator") << "C:Games" << "";
    QTest::newRow("network path") << "\\\\server\\share\\Korvane" << "";
    QTest::newRow("relative") << "Games\\Korvane" << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("posix") << "/home/anna/Korvane" << "";
}

void InstallRulesTest::driveRoots()
{
    QFETCH(QString, path);
    QFETCH(QString, root);
    QCOMPARE(rules::windowsDriveRoot(path), root);
}

// The windowsPaths column selects the rule for folders: a drive is required when true, an absolute
// path of the host system when false. Quiet and folder are also expected next to an error, so they
// do not show by themselves that the line was good.
void InstallRulesTest::unattendedOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("windowsPaths");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("help");

    QTest::newRow("interactive") << QStringList{"KorvaneInstaller.exe"} << true << false << "" << "" << false;
    QTest::newRow("quiet") << QStringList{"setup.exe", "/quiet"} << true << true << "" << "" << false;
    // Switches match in any case, while the folder keeps its own.
    QTest::newRow("upper case") << QStringList{"setup.exe", "/QUIET", "/DIR=D:\\Games\\Korvane"} << true << true
                                << "D:\\Games\\Korvane" << "" << false;
    QTest::newRow("folder first") << QStringList{"setup.exe", "/dir=D:/Games/Korvane", "/quiet"} << true << true
                                  << "D:/Games/Korvane" << "" << false;
    // The first argument is the program's own name and is not read as a switch.
    QTest::newRow("program named like the switch") << QStringList{"/quiet"} << true << false << "" << "" << false;
    QTest::newRow("empty folder") << QStringList{"setup.exe", "/quiet", "/dir="} << true << true << ""
                                  << "/dir= needs a folder, for example /dir=\"D:\\Games\\Korvane\"" << false;
    // "/dir" without "=" gets the same answer as "/dir=" with nothing behind it, rather than
    // counting as an unknown switch.
    QTest::newRow("no value") << QStringList{"setup.exe", "/quiet", "/dir"} << true << true << ""
                              << "/dir= needs a folder, for example /dir=\"D:\\Games\\Korvane\"" << false;
    QTest::newRow("relative on Windows") << QStringList{"setup.exe", "/quiet", "/dir=Games"} << true << true << "Games"
                                         << "/dir= must name a folder on a drive, such as D:\\Games\\Korvane: Games" << false;
    QTest::newRow("network share") << QStringList{"setup.exe", "/quiet", "/dir=\\\\srv\\share"} << true << true
                                   << "\\\\srv\\share"
                                   << "/dir= must name a folder on a drive, such as D:\\Games\\Korvane: \\\\srv\\share" << false;
    // The message names the offending part, "Games?", and then the full path.
    QTest::newRow("bad character") << QStringList{"setup.exe", "/quiet", "/dir=D:\\Games?\\Korvane"} << true << true
                                   << "D:\\Games?\\Korvane"
                                   << "/dir= holds a folder name Windows does not allow (\"Games?\"): D:\\Games?\\Korvane" << false;
    QTest::newRow("absolute on the host") << QStringList{"installer", "/quiet", "/dir=/opt/Korvane"} << false << true
                                          << "/opt/Korvane" << "" << false;
    QTest::newRow("relative on the host") << QStringList{"installer", "/quiet", "/dir=opt"} << false << true << "opt"
                                          << "/dir= must name an absolute folder: opt" << false;
    // Reported instead of ignored, since the window would otherwise open with the folder silently
    // lost.
    QTest::newRow("folder without quiet") << QStringList{"setup.exe", "/dir=D:\\Games"} << true << false << "D:\\Games"
                                          << "/dir= is only understood together with /quiet" << false;
    // The first folder is kept, and the repetition is an error instead of the last one winning.
    QTest::newRow("folder twice") << QStringList{"setup.exe", "/quiet", "/dir=D:\\A", "/dir=D:\\B"} << true << true
                                  << "D:\\A" << "/dir= is given more than once" << false;
    // Administrators' usual ways to ask for help; it wins over everything else on the line.
    QTest::newRow("/?") << QStringList{"setup.exe", "/?"} << true << false << "" << "" << true;
    QTest::newRow("/help in capitals") << QStringList{"setup.exe", "/HELP"} << true << false << "" << "" << true;
    // "/dir=" alone would be an error, but help clears it. Quiet stays true, so help has to be
    // looked at before quiet is acted on.
    QTest::newRow("help after a bad folder") << QStringList{"setup.exe", "/quiet", "/dir=", "/?"} << true << true << ""
                                             << "" << true;
    QTest::newRow("help with an unknown switch") << QStringList{"setup.exe", "/quiet", "/silent", "/?"} << true << true
                                                 << "" << "" << true;
    // With /quiet nothing may be ignored: a mistyped switch would otherwise install somewhere else.
    QTest::newRow("unknown switch with quiet") << QStringList{"setup.exe", "/quiet", "/dri=D:\\Games"} << true << true
                                               << "" << "Unknown switch: /dri=D:\\Games" << false;
    // The stray arguments stand before "/quiet", so whether they are errors is known only after
    // the whole line has been read. Of the two, the first is named.
    QTest::newRow("the first unknown is named") << QStringList{"setup.exe", "/silent", "extra", "/quiet"} << true << true
                                                << "" << "Unknown switch: /silent" << false;
    // Without "/quiet" unknown arguments raise no error; "-platform" is one that Qt's own window
    // programs understand.
    QTest::newRow("unknown switch without quiet: the window's") << QStringList{"setup.exe", "-platform", "x"} << true
                                                                << false << "" << "" << false;
}

void InstallRulesTest::unattendedOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, windowsPaths);
    QFETCH(bool, quiet);
    QFETCH(QString, folder);
    QFETCH(QString, error);
    QFETCH(bool, help);

    const rules::UnattendedOptions options = rules::parseUnattendedOptions(arguments, windowsPaths);
    QCOMPARE(options.quiet, quiet);
    QCOMPARE(options.folder, folder);
    QCOMPARE(options.error, error);
    QCOMPARE(options.help, help);
}

// The marker "--setup-file=" directly after the program name tells that a setup file started the
// program. It is taken out of the list, its value becomes setupFile, and the setup's "/S" and
// "/D=" are translated into this program's switches.
void InstallRulesTest::setupFileArguments_data()
{
    QTest::addColumn<QStringList>("received");
    QTest::addColumn<QString>("setupFile");
    QTest::addColumn<QStringList>("arguments");

    const QString program = "C:\\Temp\\.korvane-setup\\ns1.tmp\\KorvaneInstaller.exe";
    const QString marker = "--setup-file=KorvaneSetup-1.0.0.exe";
    // Without the marker nothing is translated: "/S" and "/D=" go on unchanged.
    QTest::newRow("started itself") << QStringList{program, "/S", "/D=C:\\K"} << ""
                                    << QStringList{program, "/S", "/D=C:\\K"};
    QTest::newRow("the setup alone") << QStringList{program, marker} << "KorvaneSetup-1.0.0.exe" << QStringList{program};
    QTest::newRow("a renamed setup") << QStringList{program, "--setup-file=setup (1).exe", "/?"} << "setup (1).exe"
                                     << QStringList{program, "/?"};
    // "/S" becomes "/quiet" and "/D=" becomes "/dir=", the forms parseUnattendedOptions() knows.
    // The folder stays a single argument in spite of its blank.
    QTest::newRow("/S and a folder with a space") << QStringList{program, marker, "/S", "/D=C:\\Games\\Ω K"}
                                                  << "KorvaneSetup-1.0.0.exe"
                                                  << QStringList{program, "/quiet", "/dir=C:\\Games\\Ω K"};
    QTest::newRow("/quiet with /D=") << QStringList{program, marker, "/quiet", "/D=D:\\"} << "KorvaneSetup-1.0.0.exe"
                                     << QStringList{program, "/quiet", "/dir=D:\\"};
    // Matched as the setup tool matches them; everything else goes on as given.
    QTest::newRow("lower case is not the setup's") << QStringList{program, marker, "/s", "/d=C:\\K"}
                                                   << "KorvaneSetup-1.0.0.exe"
                                                   << QStringList{program, "/s", "/d=C:\\K"};
    // "/Silent" and "/SD" begin like "/S" but are other words: "/S" has to match as a whole, not
    // as a prefix.
    QTest::newRow("others as given") << QStringList{program, marker, "/quiet", "/bogus", "/Silent", "/SD"}
                                     << "KorvaneSetup-1.0.0.exe"
                                     << QStringList{program, "/quiet", "/bogus", "/Silent", "/SD"};
    // Anywhere but directly after the program name the marker is an ordinary argument and stays in
    // the list.
    QTest::newRow("the marker only first") << QStringList{program, "/quiet", marker} << ""
                                           << QStringList{program, "/quiet", marker};
    QTest::newRow("a second marker is the user's") << QStringList{program, marker, "--setup-file=x.exe"}
                                                   << "KorvaneSetup-1.0.0.exe"
                                                   << QStringList{program, "--setup-file=x.exe"};
}

void InstallRulesTest::setupFileArguments()
{
    QFETCH(QStringList, received);
    QFETCH(QString, setupFile);
    QFETCH(QStringList, arguments);

    const rules::ProgramArguments program = rules::programArguments(received);
    QCOMPARE(program.setupFile, setupFile);
    QCOMPARE(program.arguments, arguments);
}

// An empty setupFile means the program was started directly; the usage then falls back to the
// program's own file name.
void InstallRulesTest::usageNamesTheStartedFile_data()
{
    QTest::addColumn<QString>("setupFile");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("setupSwitches");

    QTest::newRow("the program") << "" << "KorvaneInstaller.exe" << false;
    QTest::newRow("the setup") << "KorvaneSetup-1.0.0.exe" << "KorvaneSetup-1.0.0.exe" << true;
    QTest::newRow("a renamed setup") << "setup (1).exe" << "setup (1).exe" << true;
}

// Both layouts name the file the user started, and list /S and /D= only for the setup, whose
// switches they are.
void InstallRulesTest::usageNamesTheStartedFile()
{
    QFETCH(QString, setupFile);
    QFETCH(QString, name);
    QFETCH(bool, setupSwitches);

    const QStringList console = rules::unattendedUsage(setupFile);
    const QStringList box = rules::unattendedUsageForBox(setupFile).split('\n');
    QCOMPARE(console.first(), "Usage: " + name + " [/quiet [/dir=<folder>]] [/?]");
    QCOMPARE(box.first(), console.first());
    // QStringList::contains compares whole lines, so the blanks that align the columns count.
    // Comparing with setupSwitches checks both that the line is there for the setup and that it is
    // absent for the program.
    QCOMPARE(console.contains("  /S              the same as /quiet"), setupSwitches);
    QCOMPARE(console.contains("  /D=<folder>     the same as /dir=<folder>; last on the line, without quotes"),
             setupSwitches);
    QCOMPARE(box.contains("/S \u2013 the same as /quiet"), setupSwitches);
    QCOMPARE(box.contains("/D=<folder> \u2013 the same as /dir=<folder>; last on the line, without quotes"),
             setupSwitches);
    QCOMPARE(console.contains("   or: " + name + " /S [/D=<folder>]"), setupSwitches);
    // When a setup was started, the inner program's name may not appear in either layout, as the
    // user never saw that file.
    for (const QString &line : console + box)
        QVERIFY2(!line.contains("KorvaneInstaller.exe") || !setupSwitches, qPrintable(line));
}

// A proportional font lines up no columns: no line is indented or padded with runs of blanks, and
// every switch and exit code has its own line, its meaning after a dash.
void InstallRulesTest::usageForABoxHasNoColumns()
{
    const QStringList box = rules::unattendedUsageForBox("KorvaneSetup-1.0.0.exe").split('\n');
    for (const QString &line : box) {
        QVERIFY2(!line.startsWith(' ') && !line.contains("  "), qPrintable(line));
        // Lines are kept to 80 characters as well, counted in QChars.
        QVERIFY2(line.size() <= 80, qPrintable(line));
    }
    // The expected texts are UTF-8 because of the dash, hence fromUtf8 before the comparison; each
    // must be a complete line of the box text.
    for (const char *expected : {"/quiet \u2013 install without a window, progress and outcome on the error stream",
                                    "/dir=<folder> \u2013 with /quiet: install into <folder> instead of the default folder",
                                    "/? or /help \u2013 show this text", "0 \u2013 installed", "2 \u2013 a bad command line"})
        QVERIFY2(box.contains(QString::fromUtf8(expected)), expected);
}

// The tests run without an application object, which suffices as long as the rules need no event
// loop. The moc output is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_APPLESS_MAIN(InstallRulesTest)
#include "tst_install_rules.moc"
