#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

// The file a download is for, as its metadata announced it: its digest (hexadecimal) and size.
// Empty and -1 when not known.
struct ExpectedFile
{
    QString md5;
    qint64 size = -1;
};

// One file download kept on disk as it arrives, in "<file>.part", with its MD5 formed on the way.
// The validator of the answer that started the file (its strong ETag, else its Last-Modified) is kept
// beside it in "<file>.part.validator" with the digest and size the file was expected to have, so that
// a later attempt, or a later run of the program, for the same expected file asks only for the rest
// (Range and If-Range). The rest is appended only from an answer 206 that continues exactly that
// version of the file: its ETag (if any) the validator, its range from the first missing byte to the
// expected end. Any other answer starts the file over from its first byte. Used by one worker thread.
class PartialDownload
{
public:
    explicit PartialDownload(const QString &filePath, ExpectedFile expected = {});

    static QString partPath(const QString &filePath);
    static QString validatorPath(const QString &filePath);
    // Deletes the partial file and its validator, so the next download starts from zero.
    static void discard(const QString &filePath);

    // Opens the partial file once per run: what is on disk is kept and hashed when its validator is
    // known, else the file starts empty. False with error() when it cannot be opened or read.
    bool open();
    // Before every attempt: forgets the last answer's headers, and empties the file if the last answer
    // asked for a start from zero.
    void startAttempt();
    // Bytes to ask for a range from (0: the whole file) and the If-Range value that goes with them.
    qint64 rangeStart() const;
    QByteArray validator() const { return m_validator; }

    // The answer as it arrives: each header line (status lines included, one per response when
    // redirects are followed). False stops the transfer: the answer does not continue the file.
    bool headerLine(const QByteArray &line);
    // Body bytes of the current answer; false when they cannot be written (writeError() says why).
    bool write(const char *data, qint64 size);
    // Writes out what is gathered; false on failure, with writeError().
    bool finishAttempt();
    // The last answer was a 206 that does not continue the file, or a 416: the file starts over.
    bool startsOver() const { return m_startOver; }
    // Why the file starts over, for the log.
    QString startOverReason() const { return m_startOverReason; }
    // Bytes of an earlier attempt or run were kept and continued: the whole file was not received
    // in one answer.
    bool resumed() const { return m_resumed; }
    // The file is complete but does not match the expected digest.
    bool failsDigest() const;
    // Drops everything on disk and the validator: the next attempt asks for the whole file.
    bool startOverFromZero();
    bool writeFailed() const { return !m_writeError.isEmpty(); }
    QString writeError() const { return m_writeError; }
    QString error() const { return m_error; }

    // Bytes of the file before this answer's body: progress figures of a range add them.
    qint64 progressBase() const { return m_progressBase; }
    qint64 bytesOnDisk() const { return m_bytesOnDisk; }
    // The digest of everything on disk, as lower-case hexadecimal text.
    QString md5Hex() const;
    void close();

private:
    enum class BodyUse { Discard, Append };

    void endOfHeaders();
    // Why a 206 does not continue the file on disk; empty when it does.
    QString rangeMismatch() const;
    void readValidatorFile();
    void forgetValidator(const QString &reason);
    bool restartFile();
    bool writePending();
    void keepValidator();

    QString m_filePath;
    ExpectedFile m_expected;
    QFile m_file;
    QCryptographicHash m_hash{QCryptographicHash::Md5};
    qint64 m_bytesOnDisk = 0;
    QByteArray m_validator;
    QString m_error;
    QString m_writeError;
    QByteArray m_pending; // body bytes not yet written, at most a block

    // The answer being received.
    int m_status = 0;
    QByteArray m_etag;
    QByteArray m_lastModified;
    QByteArray m_contentRange;
    BodyUse m_bodyUse = BodyUse::Discard;
    bool m_rangeAsked = false;
    bool m_startOver = false;
    QString m_startOverReason;
    bool m_resumed = false;
    qint64 m_progressBase = 0;
};
