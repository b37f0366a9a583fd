#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

namespace orvane {

// The body of an attachment upload, read from disk as the HTTP client asks for it: the header
// bytes, then exactly `fileSize` bytes of the file, then the trailer bytes. Only the header and
// trailer are held in memory. A read never returns bytes of two parts. The file part is held to
// the size the upload declared: a file that grew meanwhile is cut there, and one that shrank
// makes the read fail, so the request fails rather than waiting for bytes that never come.
// One stream serves one attempt; it is sequential and cannot be rewound.
class GoogleMultipartStream final : public QIODevice {
public:
    // Opens the file for reading, and the stream itself. Throws ChatError::invalidInput("The
    // attachment could not be read.") when the file cannot be opened.
    GoogleMultipartStream(QByteArray header, const QString &filePath, qint64 fileSize, QByteArray trailer);
    ~GoogleMultipartStream() override;

    // Every byte the stream gives when the file keeps its size.
    [[nodiscard]] qint64 length() const { return m_header.size() + m_fileSize + m_trailer.size(); }

    [[nodiscard]] bool isSequential() const override { return true; }
    [[nodiscard]] qint64 bytesAvailable() const override;
    [[nodiscard]] bool atEnd() const override;
    // Closes the file too.
    void close() override;

protected:
    qint64 readData(char *data, qint64 maximum) override;
    qint64 writeData(const char *data, qint64 length) override;

private:
    enum class Part { header, file, trailer, end };

    // Bytes of the current part: a positive count, 0 when it is used up, -1 on failure.
    qint64 readPart(char *data, qint64 maximum);

    QByteArray m_header;
    QFile m_file;
    qint64 m_fileSize;
    QByteArray m_trailer;
    Part m_part = Part::header;
    qint64 m_offset = 0; // within the current part
    bool m_failed = false;
};

} // namespace orvane
