// Downloaded executables and their signatures: the engine asks the signature verifier (a fake here)
// about the file in the cache once its digest matched, and places it, warns, or fails the task
// without placing it, by what the verifier said and whether the build names a publisher. The host's
// own stand-in reports every file as not checked.
#include "install_harness.h"

#include "platform/code_signature.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// The check travels through the data table as a QVariant, which needs the type to be known to Qt's
// meta-type system.
Q_DECLARE_METATYPE(platform::SignatureCheck)

namespace {

using platform::SignatureState;

// Answers every file with the same check and records which files it was asked about.
class FakeVerifier final : public platform::SignatureVerifier
{
public:
    platform::SignatureCheck verify(const std::wstring &path) override
    {
        // The path is recorded before answering, so a test can prove both that the check took
        // place and which copy of the file it read.
        asked << QString::fromStdWString(path);
        return answer;
    }

    // It is read anew at each call, so a test can change the verdict between two deliveries, as
    // the retry case does.
    platform::SignatureCheck answer;
    QStringList asked;
};

// Builds the subject from the same name and organisation as the separate fields, so the two cannot
// disagree. The order CN, O, C matters because the expected messages quote the subject word for
// word.
platform::SignatureCheck signedBy(SignatureState state, const std::wstring &organization,
                                  const std::wstring &commonName, const std::wstring &detail = {})
{
    return {state, L"CN=" + commonName + L", O=" + organization + L", C=DE", organization, commonName, detail};
}

// Both the organisation and the common name have to match the signer; the table has a row for each
// of them differing alone.
const rules::Publisher kPublisher{QStringLiteral("Zentrova"), QStringLiteral("Zentrova Code Signing")};
const platform::SignatureCheck kByPublisher = signedBy(SignatureState::Verified, L"Zentrova", L"Zentrova Code Signing");

} // namespace

class PublisherSignatureTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void outcomes_data();
    void outcomes();
    void cachedCopyIsCheckedToo();
    void refusedFileIsDownloadedAgainOnRetry();
    void hostStandInIsSaidOnce();

private:
    // Builds an engine on the current m_installPath with the given verifier and publisher and
    // starts the install. The caller keeps the returned harness alive, since the engine belongs to
    // it.
    std::unique_ptr<EngineHarness> started(const std::shared_ptr<FakeVerifier> &verifier,
                                           const std::optional<rules::Publisher> &publisher);
    // Returns the lines logged since the previous call, so a result can be examined only once.
    // init and started drop theirs to keep earlier lines out of a test's checks.
    QStringList log() { return m_log.newMessages(); }

    QTemporaryDir m_tmp;
    QString m_installPath;
    LogTail m_log;
};

void PublisherSignatureTest::initTestCase()
{
    useUserFoldersBelow(m_tmp);
    QVERIFY(!Logger::instance(true).isDisabled());
    // The tail needs the path of the current log, so the logger has to be running before this
    // assignment.
    m_log = LogTail(Logger::currentLogPath());
}

void PublisherSignatureTest::init()
{
    // Qt Test calls init before every data row, so the counter gives each row its own folder,
    // starting with "install 1/Korvane", and no program placed by one row is found by the next.
    static int round = 0;
    m_installPath = m_tmp.filePath(QStringLiteral("install %1/Korvane").arg(++round));
    // The cache lies outside the install folder and is shared by the rows. A file left there could
    // be placed without a download, and the row would then test another path.
    QDir(m_tmp.filePath("tmpdir/.korvane-installer/cache")).removeRecursively();
    log();
}

std::unique_ptr<EngineHarness> PublisherSignatureTest::started(const std::shared_ptr<FakeVerifier> &verifier,
                                                               const std::optional<rules::Publisher> &publisher)
{
    auto harness = std::make_unique<EngineHarness>(m_installPath, EngineHarness::kPlentyOfSpace,
                                                   [&](EngineServices &services) {
                                                       services.signatureVerifier = verifier;
                                                       services.publisher = publisher;
                                                   });
    harness->engine->startInstall(true);
    log();
    return harness;
}

void PublisherSignatureTest::outcomes_data()
{
    // Selects kPublisher or an empty publisher for the build. The same checks appear under both
    // settings because the outcome depends on the pair, not on the verifier's answer alone.
    QTest::addColumn<bool>("publisherSet");
    QTest::addColumn<platform::SignatureCheck>("check");
    QTest::addColumn<QString>("type");
    // Empty: placed; else the task's failure reason.
    QTest::addColumn<QString>("refusal");
    // The line logged for a placed file.
    QTest::addColumn<QString>("logged");

    const platform::SignatureCheck unsignedFile{SignatureState::Unsigned, {}, {}, {}, L"0x800b0100"};
    // A failed check can still name its signer. Here the signer is the expected publisher, so the
    // refusal has to come from the state and not from a comparison of names.
    const platform::SignatureCheck badDigest =
        signedBy(SignatureState::BadDigest, L"Zentrova", L"Zentrova Code Signing", L"0x80096010");
    const platform::SignatureCheck untrusted =
        signedBy(SignatureState::UntrustedChain, L"Zentrova", L"Zentrova Code Signing", L"chain status 0x20");
    const platform::SignatureCheck invalid{SignatureState::Invalid, {}, {}, {}, L"0x80096001"};
    const platform::SignatureCheck otherSubject = signedBy(SignatureState::Verified, L"Somebody", L"Somebody");
    // These two checks are verified signatures with one matching field each: the first shares only
    // the organisation, the second only the common name. Accepting either field alone would let
    // one of them through.
    const platform::SignatureCheck sameOrganizationOtherName =
        signedBy(SignatureState::Verified, L"Zentrova", L"Zentrova Test");
    const platform::SignatureCheck sameNameOtherOrganization =
        signedBy(SignatureState::Verified, L"Zentrova GmbH", L"Zentrova Code Signing");
    const QString notByPublisher = "Downloaded Korvane.exe is not signed by Zentrova: ";
    // Has to equal the subject that signedBy builds for kByPublisher, untrusted and badDigest.
    const QString signer = "CN=Zentrova Code Signing, O=Zentrova, C=DE";

    QTest::newRow("publisher: signed by it") << true << kByPublisher << "runner" << ""
                                             << "[INFO ] [InstallManager] Downloaded Korvane.exe is signed by " + signer;
    QTest::newRow("publisher: updater signed by it")
        << true << kByPublisher << "updater" << ""
        << "[INFO ] [InstallManager] Downloaded Updater.exe is signed by " + signer;
    // With a publisher set, a missing signature is a refusal; the same check without a publisher
    // only leads to a warning and the file is placed.
    QTest::newRow("publisher: unsigned") << true << unsignedFile << "runner"
                                         << notByPublisher + "it carries no signature" << "";
    QTest::newRow("publisher: updater unsigned")
        << true << unsignedFile << "updater" << "Downloaded Updater.exe is not signed by Zentrova: it carries no signature"
        << "";
    QTest::newRow("publisher: bad digest")
        << true << badDigest << "runner" << notByPublisher + "its contents changed after it was signed (0x80096010)" << "";
    QTest::newRow("publisher: untrusted chain")
        << true << untrusted << "runner"
        << notByPublisher + "the certificate chain of its signer " + signer + " is not trusted (chain status 0x20)" << "";
    QTest::newRow("publisher: invalid") << true << invalid << "runner"
                                        << notByPublisher + "its signature does not verify (0x80096001)" << "";
    QTest::newRow("publisher: another subject")
        << true << otherSubject << "runner" << notByPublisher + "signed by CN=Somebody, O=Somebody, C=DE" << "";
    QTest::newRow("publisher: its organisation, another name")
        << true << sameOrganizationOtherName << "runner"
        << notByPublisher + "signed by CN=Zentrova Test, O=Zentrova, C=DE" << "";
    QTest::newRow("publisher: its name, another organisation")
        << true << sameNameOtherOrganization << "runner"
        << notByPublisher + "signed by CN=Zentrova Code Signing, O=Zentrova GmbH, C=DE" << "";

    // Begins the refusals of a build without a publisher. Having nobody to compare with excuses a
    // missing signature, but not one that is present and fails.
    const QString noSignature = "Downloaded Korvane.exe has a signature that does not verify: ";
    QTest::newRow("no publisher: signed") << false << otherSubject << "runner" << ""
                                          << "[INFO ] [InstallManager] Downloaded Korvane.exe is signed by CN=Somebody, "
                                             "O=Somebody, C=DE; this build names no publisher to compare with";
    QTest::newRow("no publisher: unsigned")
        << false << unsignedFile << "runner" << ""
        << "[WARN ] [InstallManager] Downloaded Korvane.exe carries no signature; this build names no publisher, so "
           "it is placed unchecked";
    QTest::newRow("no publisher: bad digest")
        << false << badDigest << "runner" << noSignature + "its contents changed after it was signed (0x80096010)" << "";
    QTest::newRow("no publisher: untrusted chain")
        << false << untrusted << "runner"
        << noSignature + "the certificate chain of its signer " + signer + " is not trusted (chain status 0x20)" << "";
    QTest::newRow("no publisher: invalid") << false << invalid << "runner"
                                           << noSignature + "its signature does not verify (0x80096001)" << "";
}

void PublisherSignatureTest::outcomes()
{
    QFETCH(bool, publisherSet);
    QFETCH(platform::SignatureCheck, check);
    QFETCH(QString, type);
    QFETCH(QString, refusal);
    QFETCH(QString, logged);
    auto verifier = std::make_shared<FakeVerifier>();
    verifier->answer = check;
    // A build that names no publisher is represented by an empty Publisher inside the optional, so
    // the service is set in both cases.
    auto harness = started(verifier, publisherSet ? std::optional(kPublisher) : std::optional(rules::Publisher{}));
    QSignalSpy failed(harness->engine.get(), &InstallManager::downloadFailed);
    const QString target = m_installPath + (type == "runner" ? "/Korvane.exe" : "/Updater.exe");
    // The earlier copy makes both outcomes visible: a placed file has to replace this text, and a
    // refused one has to leave it as it was.
    QVERIFY(writeFile(target, "the earlier copy"));

    const QByteArray content = "the downloaded " + type.toUtf8();
    // The same content goes into the description and the delivery, so the digest matches and the
    // signature alone decides the outcome.
    const QUrl link = harness->describe(type, type + "-1.0.exe", content);
    harness->deliver(link, content);
    // The verifier saw the verified file at its cache path, before any copy.
    QCOMPARE(verifier->asked, QStringList{harness->cacheFile(type + "-1.0.exe")});

    if (refusal.isEmpty()) {
        // Placing may finish after deliver returns, so the comparison is repeated while events are
        // processed.
        QTRY_COMPARE(readTextFile(target), QString::fromUtf8(content));
        // The log is a list of lines, so contains asks for a whole line equal to the expected one,
        // not for a part of it.
        QVERIFY2(log().contains(logged), qPrintable(logged));
        QCOMPARE(failed.count(), 0);
        return;
    }
    // The refusal is expected by the time deliver returns, so the count is compared without
    // waiting.
    QCOMPARE(failed.count(), 1);
    QCOMPARE(harness->engine->lastFailureReason(), refusal);
    QVERIFY(log().contains("[ERROR] [InstallManage] Task failed for URL " + link.toString() + "-" + refusal));
    // Nothing placed, now or later; the refused file left the cache.
    QTest::qWait(200);
    QCOMPARE(readTextFile(target), QStringLiteral("the earlier copy"));
    QVERIFY(!QFileInfo::exists(harness->cacheFile(type + "-1.0.exe")));
    // A refused file fails its own task but does not end the install, which leaves room for a
    // retry.
    QVERIFY(harness->engine->installing());
}

// A copy left in the cache by an earlier run is placed without a download, and checked all the same.
void PublisherSignatureTest::cachedCopyIsCheckedToo()
{
    auto verifier = std::make_shared<FakeVerifier>();
    verifier->answer = signedBy(SignatureState::Verified, L"Somebody", L"Somebody");
    auto harness = started(verifier, kPublisher);
    QSignalSpy failed(harness->engine.get(), &InstallManager::downloadFailed);
    // The content is the one described on the next line, so the cached copy passes the digest
    // check and gets as far as the signature.
    QVERIFY(writeFile(harness->cacheFile("runner-1.0.exe"), "cached launcher"));
    harness->describe("runner", "runner-1.0.exe", "cached launcher");
    // No deliver call comes before this point: describing the file is enough to have the cached
    // copy checked.
    QCOMPARE(verifier->asked, QStringList{harness->cacheFile("runner-1.0.exe")});
    QCOMPARE(failed.count(), 1);
    // Gives a copy that was wrongly started time to appear before its absence is checked.
    QTest::qWait(200);
    QVERIFY(!QFileInfo::exists(m_installPath + "/Korvane.exe"));
}

// The retry downloads the refused file again; a good copy is then placed.
void PublisherSignatureTest::refusedFileIsDownloadedAgainOnRetry()
{
    auto verifier = std::make_shared<FakeVerifier>();
    verifier->answer = {SignatureState::Unsigned, {}, {}, {}, {}};
    auto harness = started(verifier, kPublisher);
    const QUrl link = harness->describe("runner", "runner-1.0.exe", "launcher");
    harness->deliver(link, "launcher");
    QVERIFY(!QFileInfo::exists(m_installPath + "/Korvane.exe"));

    // Forgets the first request, so finding the link after the retry proves that it was asked for
    // again.
    harness->sent.clear();
    harness->engine->retryFailedTasks();
    QVERIFY(harness->sent.contains(link));
    // Only the verdict changes; the second delivery carries the same bytes, so the placement
    // follows from the new answer.
    verifier->answer = kByPublisher;
    harness->deliver(link, "launcher");
    QTRY_COMPARE(readTextFile(m_installPath + "/Korvane.exe"), QStringLiteral("launcher"));
}

// This host's own verifier: both files placed, "not checked" said once.
void PublisherSignatureTest::hostStandInIsSaidOnce()
{
    // Only the publisher is set here, so the engine keeps its default verifier, unlike the harness
    // made by started.
    auto harness = std::make_unique<EngineHarness>(m_installPath, EngineHarness::kPlentyOfSpace,
                                                   [](EngineServices &services) { services.publisher = kPublisher; });
    harness->engine->startInstall(true);
    for (const QString type : {"runner", "updater"}) {
        const QUrl link = harness->describe(type, type + "-1.0.exe", type.toUtf8());
        harness->deliver(link, type.toUtf8());
    }
    // Both files have to be in place before the log is read, or a second message for the later
    // file could be missed.
    QTRY_VERIFY(QFileInfo::exists(m_installPath + "/Korvane.exe") && QFileInfo::exists(m_installPath + "/Updater.exe"));
    // Two files were delivered, so a message for each would give 2. init has already dropped the
    // lines of earlier tests.
    QCOMPARE(log().filter("Code signatures of downloaded programs are not checked on this system").size(), 1);
}

QTEST_GUILESS_MAIN(PublisherSignatureTest)
#include "tst_publisher_signature.moc"
