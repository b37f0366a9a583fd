/*
 * Runs a table of texts through the reaction emoji validator, turning its return or throw into a
 * bool to compare with the expected verdict, and checks that a refusal carries one fixed error.
 */
#include "Chat/ChatError.h"
#include "Chat/MessageReaction.h"

#include <gtest/gtest.h>

using orvane::ChatError;
using orvane::MessageReaction;

namespace {

// An exception of another type is not caught here and fails the test.
bool accepted(const QString &emoji) {
    try {
        MessageReaction::validatedEmoji(emoji);
        return true;
    } catch (const ChatError &error) {
        EXPECT_EQ(error, ChatError::invalidInput("Choose a valid reaction emoji."));
        return false;
    }
}

QString repeated(const QString &piece, int times) {
    QString text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

TEST(ReactionEmoji, AcceptsSafeTextAsGiven) {
    const QString thumbsUp = QString::fromUtf8("\U0001F44D");
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // The length rows fit a limit of 128 UTF-8 bytes: 32 thumbs-up signs of 4 bytes each make
    // exactly 128 and pass, 33 make 132 and fail, as do 129 letters.
    const struct {
        QString emoji;
        bool accepted;
    } cases[] = {
        {thumbsUp, true},
        {" " + thumbsUp + " ", true},
        {family, true},
        {"plain letters 42 \"quoted\"", true},
        {thumbsUp + "\n", false},
        {"a\tb", false},
        {"", false},
        {"   ", false},
        {QString::fromUtf8("\u00A0"), false},
        {repeated(thumbsUp, 32), true},
        {repeated(thumbsUp, 33), false},
        {repeated("a", 128), true},
        {repeated("a", 129), false},
        {QString::fromUtf8("a\u0085b"), false},
        {QString::fromUtf8("a\u007Fb"), false},
        {QString::fromUtf8("a\u009Fb"), false},
        {QString::fromUtf8("a\u00A0b"), true},
        {QString::fromUtf8("a\u2028b"), false},
        {QString::fromUtf8("a\u2029b"), false},
        {QString(QChar(0x1F)), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(accepted(c.emoji), c.accepted) << c.emoji.toStdString();
}
