/*
 * Appends JSON text straight to one buffer, with a single flag, m_afterValue, deciding where
 * commas go. Opening a container or writing a key clears the flag; a finished value or a closed
 * container sets it, and separate() reads it before the next item. No nesting stack is kept, so
 * the caller must balance begin and end calls and follow each key with one value.
 */
#include "Platform/CanonicalJsonWriter.h"

#include "Platform/Json.h"

#include <QLocale>

#include <cmath>

namespace orvane {

namespace {

// Takes an unsigned byte: UTF-8 bytes from 0x80 up would be negative as signed chars and pass for
// control characters.
bool needsEscape(unsigned char byte) {
    return byte < 0x20 || byte == '"' || byte == '\\' || byte == '/';
}

void appendEscape(QByteArray &out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (byte) {
    case '"':
        out += "\\\"";
        break;
    case '\\':
        out += "\\\\";
        break;
    case '/':
        out += "\\/";
        break;
    case '\b':
        out += "\\b";
        break;
    case '\f':
        out += "\\f";
        break;
    case '\n':
        out += "\\n";
        break;
    case '\r':
        out += "\\r";
        break;
    case '\t':
        out += "\\t";
        break;
    default:
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
}

} // namespace

void CanonicalJsonWriter::separate() {
    if (m_afterValue)
        m_out += ',';
}

void CanonicalJsonWriter::beginObject() {
    separate();
    m_out += '{';
    m_afterValue = false;
}

void CanonicalJsonWriter::endObject() {
    m_out += '}';
    m_afterValue = true;
}

void CanonicalJsonWriter::beginArray() {
    separate();
    m_out += '[';
    m_afterValue = false;
}

void CanonicalJsonWriter::endArray() {
    m_out += ']';
    m_afterValue = true;
}

void CanonicalJsonWriter::key(QStringView name) {
    string(name);
    m_out += ':';
    // string() has just set the flag; left set, it would put a comma between the colon and the
    // value.
    m_afterValue = false;
}

void CanonicalJsonWriter::string(QStringView text) {
    separate();
    m_out += '"';
    // Runs of bytes that need no escape are copied whole.
    const QByteArray utf8 = text.toUtf8();
    const char *bytes = utf8.constData();
    const qsizetype size = utf8.size();
    qsizetype copied = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!needsEscape(byte))
            continue;
        // For a/b the slash at index 1 first flushes "a", then its escape is written and copied
        // becomes 2; the final append adds "b".
        m_out.append(bytes + copied, i - copied);
        appendEscape(m_out, byte);
        copied = i + 1;
    }
    m_out.append(bytes + copied, size - copied);
    m_out += '"';
    m_afterValue = true;
}

void CanonicalJsonWriter::number(double value) {
    // Checked before separate(), so a rejected number leaves no stray comma in the buffer.
    if (!std::isfinite(value))
        throw JsonError(QString(), QStringLiteral("a number that is not finite has no JSON form"));
    constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53
    // 3.0 is written as 3 and -0.0 as 0; 2^53 itself already takes the floating-point path.
    if (std::trunc(value) == value && std::fabs(value) < kExactIntegerLimit) {
        integer(qint64(value));
        return;
    }
    separate();
    QByteArray text = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    bool ok = false;
    // Seventeen significant digits identify any double, so they serve when the shortest text does
    // not read back equal.
    if (text.toDouble(&ok) != value || !ok)
        text = QByteArray::number(value, 'g', 17);
    m_out += text;
    m_afterValue = true;
}

void CanonicalJsonWriter::integer(qint64 value) {
    separate();
    m_out += QByteArray::number(value);
    m_afterValue = true;
}

void CanonicalJsonWriter::boolean(bool value) {
    separate();
    m_out += value ? "true" : "false";
    m_afterValue = true;
}

void CanonicalJsonWriter::null() {
    separate();
    m_out += "null";
    m_afterValue = true;
}

} // namespace orvane
