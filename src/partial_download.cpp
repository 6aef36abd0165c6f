#include "partial_download.h"

#include "logger.h"
#include "rules/bootstrap_service.h"

namespace {

const char *const kPartSuffix = ".part";
// Body bytes gathered before they go to the file in one write.
const int kWriteBlockBytes = 256 * 1024;
const char *const kValidatorSuffix = ".validator";
// A validator file holds a header value and two numbers; anything larger is not one of ours.
const qint64 kMaxValidatorFileBytes = 1024;

// "HTTP/2 206" or "HTTP/1.1 200 OK": the status, or 0 when the line is no status line.
int statusOf(const QByteArray &line)
{
    if (!line.startsWith("HTTP/"))
        return 0;
    const QList<QByteArray> parts = line.simplified().split(' ');
    return parts.size() >= 2 ? parts.at(1).toInt() : 0;
}

// The parts of a Content-Range such as "bytes 600-999/1000"; false when it is no such range.
bool parseContentRange(const QByteArray &contentRange, qint64 *first, qint64 *last, qint64 *complete)
{
    const QByteArray value = contentRange.trimmed();
    if (!value.toLower().startsWith("bytes "))
        return false;
    const int dash = value.indexOf('-');
    const int slash = value.indexOf('/');
    if (dash <= 6 || slash <= dash)
        return false;
    bool firstOk = false, lastOk = false, completeOk = false;
    *first = value.mid(6, dash - 6).trimmed().toLongLong(&firstOk);
    *last = value.mid(dash + 1, slash - dash - 1).trimmed().toLongLong(&lastOk);
    *complete = value.mid(slash + 1).trimmed().toLongLong(&completeOk);
    return firstOk && lastOk && completeOk;
}

} // namespace

PartialDownload::PartialDownload(const QString &filePath, ExpectedFile expected)
    : m_filePath(filePath)
    , m_expected(std::move(expected))
{
    m_expected.md5 = m_expected.md5.toLower();
}

QString PartialDownload::partPath(const QString &filePath)
{
    return filePath + QLatin1String(kPartSuffix);
}

QString PartialDownload::validatorPath(const QString &filePath)
{
    return partPath(filePath) + QLatin1String(kValidatorSuffix);
}

void PartialDownload::discard(const QString &filePath)
{
    QFile::remove(partPath(filePath));
    QFile::remove(validatorPath(filePath));
}

// The validator counts only for the file it was kept for: "<validator>\n<md5>\n<size>\n".
void PartialDownload::readValidatorFile()
{
    QFile validatorFile(validatorPath(m_filePath));
    if (!validatorFile.exists())
        return;
    if (validatorFile.size() > kMaxValidatorFileBytes || !validatorFile.open(QIODevice::ReadOnly)) {
        forgetValidator(QStringLiteral("its validator file cannot be read"));
        return;
    }
    const QList<QByteArray> lines = validatorFile.read(kMaxValidatorFileBytes).split('\n');
    validatorFile.close();
    bool sizeRead = false;
    const qint64 size = lines.size() >= 3 ? lines.at(2).trimmed().toLongLong(&sizeRead) : -1;
    if (lines.size() < 3 || lines.at(0).trimmed().isEmpty() || !sizeRead) {
        forgetValidator(QStringLiteral("its validator file is not one this installer wrote"));
        return;
    }
    if (QString::fromLatin1(lines.at(1).trimmed()).toLower() != m_expected.md5 || size != m_expected.size) {
        forgetValidator(QStringLiteral("it was begun for another version of the file"));
        return;
    }
    m_validator = lines.at(0).trimmed();
}

void PartialDownload::forgetValidator(const QString &reason)
{
    LOG_INFO("CurlManager", QStringLiteral("Starting %1 over: %2").arg(partPath(m_filePath), reason));
    m_validator.clear();
    QFile::remove(validatorPath(m_filePath));
}

bool PartialDownload::open()
{
    readValidatorFile();

    m_file.setFileName(partPath(m_filePath));
    // Unbuffered: the bytes are gathered here, and a short write is followed by the write that
    // tells the system's reason (QFile's own buffer would report it without one).
    if (!m_file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        m_error = QStringLiteral("Could not open file for writing: ") + m_file.fileName();
        return false;
    }
    // Without the validator nothing tells whether the bytes on disk still belong to the file.
    if (m_validator.isEmpty())
        return restartFile();
    // The digest goes on from the bytes already there; they are read in pieces, never whole.
    m_pending.reserve(kWriteBlockBytes);
    for (;;) {
        m_pending.resize(kWriteBlockBytes);
        const qint64 read = m_file.read(m_pending.data(), kWriteBlockBytes);
        if (read < 0) {
            m_error = QStringLiteral("Could not read %1: %2").arg(m_file.fileName(), m_file.errorString());
            return false;
        }
        if (read == 0)
            break;
        m_hash.addData(m_pending.constData(), int(read));
        m_bytesOnDisk += read;
    }
    m_pending.resize(0);
    return m_file.seek(m_bytesOnDisk);
}

void PartialDownload::startAttempt()
{
    m_status = 0;
    m_etag.clear();
    m_lastModified.clear();
    m_contentRange.clear();
    m_bodyUse = BodyUse::Discard;
    m_startOver = false;
    m_startOverReason.clear();
    m_rangeAsked = rangeStart() > 0;
    m_progressBase = rangeStart();
}

qint64 PartialDownload::rangeStart() const
{
    return m_validator.isEmpty() ? 0 : m_bytesOnDisk;
}

bool PartialDownload::headerLine(const QByteArray &line)
{
    if (const int status = statusOf(line)) {
        // A new response (after a redirect or an interim answer): its own headers count.
        m_status = status;
        m_etag.clear();
        m_lastModified.clear();
        m_contentRange.clear();
        m_bodyUse = BodyUse::Discard;
        return true;
    }
    const QByteArray trimmed = line.trimmed();
    if (trimmed.isEmpty()) {
        endOfHeaders();
        return !m_startOver || m_status != 206;
    }
    const int colon = trimmed.indexOf(':');
    if (colon <= 0)
        return true;
    const QByteArray name = trimmed.left(colon).trimmed().toLower();
    const QByteArray value = trimmed.mid(colon + 1).trimmed();
    if (name == "etag")
        m_etag = value;
    else if (name == "last-modified")
        m_lastModified = value;
    else if (name == "content-range")
        m_contentRange = value;
    return true;
}

// Decides what the body of the answer is for: the rest of the file, the whole file again, or nothing.
void PartialDownload::endOfHeaders()
{
    if (m_status == 206) {
        m_startOverReason = rangeMismatch();
        if (m_startOverReason.isEmpty()) {
            m_bodyUse = BodyUse::Append;
            m_progressBase = m_bytesOnDisk;
            m_resumed = true;
            return;
        }
        m_startOver = true;
    } else if (m_status >= 200 && m_status <= 299) {
        if (m_rangeAsked)
            LOG_INFO("CurlManager", QStringLiteral("Starting %1 over: the server sends the whole file [%2]")
                                        .arg(partPath(m_filePath), QString::number(m_status)));
        // The whole file: it changed since the partial file began, or the server ignores ranges.
        if (!restartFile())
            return;
        keepValidator();
        m_bodyUse = BodyUse::Append;
        m_progressBase = 0;
        return;
    } else if (m_status == 416 && m_rangeAsked) {
        m_startOver = true;
        m_startOverReason = QStringLiteral("the server has no bytes from %1 on").arg(m_bytesOnDisk);
    }
    if (m_startOver) {
        // The next attempt asks for the whole file.
        m_validator.clear();
        QFile::remove(validatorPath(m_filePath));
    }
}

QString PartialDownload::rangeMismatch() const
{
    if (!m_rangeAsked)
        return QStringLiteral("a range came that was not asked for");
    // A weak ETag never stood in If-Range, so it names no version to compare.
    if (!m_etag.isEmpty() && !m_etag.startsWith("W/") && m_etag != m_validator)
        return QStringLiteral("the range is of version %1, the partial file of %2")
            .arg(QString::fromLatin1(m_etag), QString::fromLatin1(m_validator));
    qint64 first = -1, last = -1, complete = -1;
    const bool parsed = parseContentRange(m_contentRange, &first, &last, &complete);
    const qint64 expectedSize = m_expected.size >= 0 ? m_expected.size : complete;
    if (!parsed || first != m_bytesOnDisk || last != expectedSize - 1 || complete != expectedSize)
        return QStringLiteral("the range \"%1\" does not run from byte %2 to the end of the %3 bytes expected")
            .arg(QString::fromLatin1(m_contentRange), QString::number(m_bytesOnDisk), QString::number(expectedSize));
    return {};
}

bool PartialDownload::failsDigest() const
{
    return !m_expected.md5.isEmpty() && !rules::digestsMatch(md5Hex(), m_expected.md5);
}

bool PartialDownload::startOverFromZero()
{
    m_validator.clear();
    QFile::remove(validatorPath(m_filePath));
    m_resumed = false;
    return restartFile();
}

bool PartialDownload::restartFile()
{
    m_resumed = false;
    m_hash.reset();
    m_bytesOnDisk = 0;
    m_pending.reserve(kWriteBlockBytes);
    m_pending.resize(0);
    if (!m_file.resize(0) || !m_file.seek(0)) {
        m_writeError = QStringLiteral("Could not write %1: %2").arg(m_file.fileName(), m_file.errorString());
        m_error = m_writeError;
        return false;
    }
    return true;
}

// Only a strong ETag may stand in If-Range; a date is the fall-back. Without either the file cannot be
// continued, and a later attempt starts it over.
void PartialDownload::keepValidator()
{
    m_validator = !m_etag.isEmpty() && !m_etag.startsWith("W/") ? m_etag : m_lastModified;
    QFile validatorFile(validatorPath(m_filePath));
    const QByteArray content = m_validator + '\n' + m_expected.md5.toLatin1() + '\n' + QByteArray::number(m_expected.size) + '\n';
    if (m_validator.isEmpty() || content.size() > kMaxValidatorFileBytes
        || !validatorFile.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || validatorFile.write(content) != content.size() || !validatorFile.flush()) {
        m_validator.clear();
        validatorFile.close();
        validatorFile.remove();
    }
}

bool PartialDownload::write(const char *data, qint64 size)
{
    if (m_bodyUse == BodyUse::Discard)
        return true;
    m_hash.addData(data, int(size));
    m_pending.append(data, int(size));
    m_bytesOnDisk += size;
    return m_pending.size() < kWriteBlockBytes || writePending();
}

bool PartialDownload::writePending()
{
    for (qint64 done = 0; done < m_pending.size();) {
        const qint64 written = m_file.write(m_pending.constData() + done, m_pending.size() - done);
        if (written <= 0) {
            m_writeError = QStringLiteral("Could not write %1: %2").arg(m_file.fileName(), m_file.errorString());
            return false;
        }
        done += written;
    }
    m_pending.resize(0);
    return true;
}

bool PartialDownload::finishAttempt()
{
    return m_writeError.isEmpty() && (!m_file.isOpen() || writePending());
}

QString PartialDownload::md5Hex() const
{
    return QString::fromLatin1(m_hash.result().toHex());
}

void PartialDownload::close()
{
    m_file.close();
}
