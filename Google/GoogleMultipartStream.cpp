/*
 * Serves a header, a file and a trailer as one sequential byte stream. Reads reach readData(),
 * which takes bytes of the current part from readPart() and steps to the next part when that gives
 * 0. m_part and m_offset hold the position between reads. A failure sets m_failed for good, and
 * later reads then fail as well.
 */
#include "Google/GoogleMultipartStream.h"

#include "Chat/ChatError.h"

#include <algorithm>
#include <cstring>

namespace orvane {

GoogleMultipartStream::GoogleMultipartStream(QByteArray header, const QString &filePath, qint64 fileSize,
                                             QByteArray trailer)
    : m_header(std::move(header)), m_file(filePath), m_fileSize(fileSize), m_trailer(std::move(trailer)) {
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw ChatError::invalidInput(QStringLiteral("The attachment could not be read."));
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

GoogleMultipartStream::~GoogleMultipartStream() = default;

qint64 GoogleMultipartStream::bytesAvailable() const {
    if (!isOpen() || m_failed)
        return 0;
    qint64 remaining = 0;
    switch (m_part) {
    // With a header of 10 bytes, a file of 100 and a trailer of 5, offset 4 in the header leaves
    // 115 - 4 = 111. Offset 30 in the file leaves 100 - 30 + 5 = 75.
    case Part::header: remaining = length() - m_offset; break;
    case Part::file: remaining = m_fileSize - m_offset + m_trailer.size(); break;
    case Part::trailer: remaining = m_trailer.size() - m_offset; break;
    case Part::end: break;
    }
    return remaining + QIODevice::bytesAvailable();
}

// Part::end is reached only by the read after the last byte, so this is still false when that byte
// has just been handed out.
bool GoogleMultipartStream::atEnd() const {
    return !isOpen() || m_failed || m_part == Part::end;
}

void GoogleMultipartStream::close() {
    m_file.close();
    QIODevice::close();
}

qint64 GoogleMultipartStream::readData(char *data, qint64 maximum) {
    if (m_failed)
        return -1;
    // Loops so that an empty part is passed over within the same read.
    while (m_part != Part::end) {
        const qint64 count = readPart(data, maximum);
        if (count > 0) {
            m_offset += count;
            return count;
        }
        if (count < 0) {
            m_failed = true;
            return -1;
        }
        m_part = static_cast<Part>(static_cast<int>(m_part) + 1);
        m_offset = 0;
    }
    return -1;
}

qint64 GoogleMultipartStream::readPart(char *data, qint64 maximum) {
    const auto copy = [&](const QByteArray &bytes) {
        const qint64 count = std::min(maximum, bytes.size() - m_offset);
        std::memcpy(data, bytes.constData() + m_offset, static_cast<size_t>(count));
        return count;
    };
    switch (m_part) {
    case Part::header:
        return copy(m_header);
    case Part::trailer:
        return copy(m_trailer);
    case Part::file: {
        const qint64 wanted = std::min(maximum, m_fileSize - m_offset);
        if (wanted == 0)
            return 0;
        const qint64 count = m_file.read(data, wanted);
        // The file ended before its declared size. Returning 0 would mean the part is used up, and
        // the trailer would follow a body that is too short.
        if (count == 0) {
            setErrorString(QStringLiteral("The attachment became shorter while it was being sent."));
            return -1;
        }
        if (count < 0)
            setErrorString(m_file.errorString());
        return count;
    }
    case Part::end:
        break;
    }
    return 0;
}

qint64 GoogleMultipartStream::writeData(const char *, qint64) {
    return -1;
}

} // namespace orvane
