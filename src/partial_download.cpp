#include "partial_download.h"

namespace {

const char *const kPartSuffix = ".part";
// Body bytes gathered before they go to the file in one write.
const int kWriteBlockBytes = 256 * 1024;
const char *const kValidatorSuffix = ".validator";

// "HTTP/2 206" or "HTTP/1.1 200 OK": the status, or 0 when the line is no status line.
int statusOf(const QByteArray &line)
{
    if (!line.startsWith("HTTP/"))
        return 0;
    const QList<QByteArray> parts = line.simplified().split(' ');
    return parts.size() >= 2 ? parts.at(1).toInt() : 0;
}

// The first byte of a Content-Range such as "bytes 600-999/1000"; -1 when it names none.
qint64 rangeStartOf(const QByteArray &contentRange)
{
    const QByteArray value = contentRange.trimmed();
    if (!value.toLower().startsWith("bytes "))
        return -1;
    const int dash = value.indexOf('-');
    bool ok = false;
    const qint64 start = dash > 6 ? value.mid(6, dash - 6).trimmed().toLongLong(&ok) : -1;
    return ok ? start : -1;
}

} // namespace

PartialDownload::PartialDownload(const QString &filePath)
    : m_filePath(filePath)
{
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

bool PartialDownload::open()
{
    QFile validatorFile(validatorPath(m_filePath));
    if (validatorFile.open(QIODevice::ReadOnly))
        m_validator = validatorFile.readLine().trimmed();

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
        if (m_rangeAsked && rangeStartOf(m_contentRange) == m_bytesOnDisk) {
            m_bodyUse = BodyUse::Append;
            m_progressBase = m_bytesOnDisk;
            return;
        }
        m_startOver = true;
    } else if (m_status >= 200 && m_status <= 299) {
        // The whole file: it changed since the partial file began, or the server ignores ranges.
        if (!restartFile())
            return;
        keepValidator();
        m_bodyUse = BodyUse::Append;
        m_progressBase = 0;
        return;
    } else if (m_status == 416 && m_rangeAsked) {
        m_startOver = true;
    }
    if (m_startOver) {
        // The next attempt asks for the whole file.
        m_validator.clear();
        QFile::remove(validatorPath(m_filePath));
    }
}

bool PartialDownload::restartFile()
{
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
    if (m_validator.isEmpty() || !validatorFile.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || validatorFile.write(m_validator + '\n') != m_validator.size() + 1 || !validatorFile.flush()) {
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
