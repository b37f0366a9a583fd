/*
 * Pins the user-visible text of each ChatError case and the rules by which two errors compare
 * equal. Other tests compare whole errors with EXPECT_EQ, so they rest on equality looking at both
 * the case and its payload, as checked here.
 */
#include "Chat/ChatError.h"

#include <gtest/gtest.h>

#include <cmath>

using orvane::ChatError;

// A server status appears in its text, even a negative one, but a rate limit's delay does not:
// with or without 5 seconds the text is the same. Texts given by the caller pass through
// unchanged, including an empty one. what() must agree with errorDescription().
TEST(ChatError, DescriptionsAreTheFixedTexts) {
    const struct {
        ChatError error;
        const char *description;
    } cases[] = {
        {ChatError::rateLimited(), "Google is limiting requests. Wait a moment, then try again."},
        {ChatError::rateLimited(5), "Google is limiting requests. Wait a moment, then try again."},
        {ChatError::invalidInput("Choose a valid reaction emoji."), "Choose a valid reaction emoji."},
        {ChatError::invalidInput(""), ""},
        {ChatError::unsupported("People search is unavailable. Enter an exact email address."),
         "People search is unavailable. Enter an exact email address."},
        {ChatError::server(503), "Google returned an error (503). Try again shortly."},
        {ChatError::server(-1), "Google returned an error (-1). Try again shortly."},
        {ChatError::authentication(), "Your Google session needs attention. Sign in again to reconnect."},
        {ChatError::permission(), "Google denied access. Your Workspace administrator may need to approve this capability."},
        {ChatError::missing(), "This conversation or message is no longer available."},
        {ChatError::network(), "Google could not be reached. Your draft is saved on this computer."},
        {ChatError::ambiguous(), "Google may have accepted this operation. Review its status before retrying."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.error.errorDescription(), QString::fromUtf8(c.description));
        EXPECT_STREQ(c.error.what(), c.description);
    }
}

TEST(ChatError, EqualityComparesCaseAndPayload) {
    EXPECT_EQ(ChatError::network(), ChatError::network());
    EXPECT_NE(ChatError::network(), ChatError::ambiguous());
    EXPECT_NE(ChatError::authentication(), ChatError::permission());

    EXPECT_NE(ChatError::rateLimited(5), ChatError::rateLimited()) << "a delay and none differ";
    EXPECT_EQ(ChatError::rateLimited(), ChatError::rateLimited());
    EXPECT_EQ(ChatError::rateLimited(5), ChatError::rateLimited(5.0));
    EXPECT_NE(ChatError::rateLimited(5), ChatError::rateLimited(6));
    // The delay compares as a number, not by its bits, so the two zeros are equal and, below, a
    // NaN differs even from itself.
    EXPECT_EQ(ChatError::rateLimited(0.0), ChatError::rateLimited(-0.0));
    const ChatError notANumber = ChatError::rateLimited(std::nan(""));
    EXPECT_FALSE(notANumber == notANumber);

    // The same text under two different cases is not the same error.
    EXPECT_NE(ChatError::invalidInput("Same text."), ChatError::unsupported("Same text."));
    EXPECT_EQ(ChatError::invalidInput("Same text."), ChatError::invalidInput("Same text."));
    EXPECT_NE(ChatError::invalidInput("One."), ChatError::invalidInput("Two."));
    // One text has a single accented letter, the other an "e" followed by a combining accent. A
    // comparison by code units would call them different.
    EXPECT_EQ(ChatError::unsupported(QString::fromUtf8("Caf\u00e9.")), ChatError::unsupported(QString::fromUtf8("Cafe\u0301.")))
        << "canonically equivalent texts are equal";

    EXPECT_EQ(ChatError::server(500), ChatError::server(500));
    EXPECT_NE(ChatError::server(500), ChatError::server(502));
    // A 404 status is not folded into the missing case by the comparison.
    EXPECT_NE(ChatError::server(404), ChatError::missing());
}
