#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

namespace orvane {

// Writes the composer's contents as a string while the editor walks its text and chips: the token
// form (the draft, what is sent) or the readable form (what is copied).
//
// Only chips make mentions. Plain text that merely looks like a token ("<users/all>" typed or
// pasted) keeps an invisible WORD JOINER (U+2060) after its "<" in the token form, so it reads the
// same but is never taken for a mention, not even after the draft goes back into the editor. The
// readable form drops that joiner again.
class ComposerTokenWriter final {
public:
    explicit ComposerTokenWriter(bool readable) : m_readable(readable) {}

    void appendText(QStringView text) { m_plain.append(text); }
    // A chip: "<userID>" in the token form, "@label" in the readable one.
    void appendMention(const QString &userID, const QString &label);
    [[nodiscard]] QString finish();

    // Plain text as the token form holds it, and back.
    [[nodiscard]] static QString plainTextInTokenForm(const QString &text);
    [[nodiscard]] static QString plainTextInReadableForm(const QString &text);
    // How many mentions of each person a text holds.
    [[nodiscard]] static QHash<QString, int> mentionCounts(const QString &text);
    // Where word joiners go, right after a "<", so that the tokens of `text` beyond `kept` (so
    // many of each person, the earliest first) stay text; last first, so that each insertion
    // leaves the positions before it valid.
    [[nodiscard]] static QList<qsizetype> joinerPositions(const QString &text, QHash<QString, int> kept);
    static constexpr QChar kWordJoiner{0x2060};

private:
    void flushPlain();

    bool m_readable;
    QString m_result;
    QString m_plain;
};

} // namespace orvane
