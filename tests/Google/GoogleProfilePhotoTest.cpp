/*
 * Feeds "photos" JSON to normalizedPhotoURL and compares the chosen address as text. The table
 * covers both which entry wins and how its address is rewritten.
 */
#include "Google/GoogleProfilePhoto.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace orvane;

namespace {

GoogleObject person(const char *photosJson) {
    const QByteArray json = QByteArray(R"({"photos":)") + photosJson + "}";
    return GoogleObject(QJsonDocument::fromJson(json).object());
}

// The fully encoded form shows the exact query and port, and "none" stands for an empty result so
// that a table row can expect it.
QString photo(const char *photosJson) {
    const std::optional<QUrl> url = normalizedPhotoURL(person(photosJson), GoogleEndpoints());
    return url ? url->toString(QUrl::FullyEncoded) : QStringLiteral("none");
}

} // namespace

// A primary photo wins over an earlier one, but only if the flag is the JSON value true; the
// string "true" leaves the first entry in place. Default photos, plain http and user info are
// passed over, even when the user info is just a bare @. Port 443 is accepted and kept, 8443 is
// not. The host may be googleusercontent.com, a name under it after a dot, or lh3.google.com.
TEST(GoogleProfilePhoto, ChoosesTheFirstAcceptablePhoto) {
    const struct {
        const char *photos;
        const char *expected;
    } cases[] = {
        {R"([{"url":"https://lh3.googleusercontent.com/a/x","default":true}])", "none"},
        {R"([{"url":"https://lh3.googleusercontent.com/a/first"},
             {"url":"https://lh3.googleusercontent.com/a/primary","metadata":{"primary":true}}])",
         "https://lh3.googleusercontent.com/a/primary?sz=256"},
        {R"([{"url":"https://lh3.googleusercontent.com/a/first"},
             {"url":"https://lh3.googleusercontent.com/a/not","metadata":{"primary":"true"}}])",
         "https://lh3.googleusercontent.com/a/first?sz=256"},
        {R"([{"url":"http://lh3.googleusercontent.com/a/x"}, {"url":"https://lh3.googleusercontent.com/a/y"}])",
         "https://lh3.googleusercontent.com/a/y?sz=256"},
        {R"([{"url":"https://ann@lh3.googleusercontent.com/a/x"}])", "none"},
        {R"([{"url":"https://@lh3.googleusercontent.com/a/x"}])", "none"},
        {R"([{"url":"https://lh3.googleusercontent.com:8443/a/x"}])", "none"},
        {R"([{"url":"https://lh3.googleusercontent.com:443/a/x"}])", "https://lh3.googleusercontent.com:443/a/x?sz=256"},
        {R"([{"url":"https://googleusercontent.com.evil.example/a"}])", "none"},
        {R"([{"url":"https://evilgoogleusercontent.com/a"}])", "none"},
        {R"([{"url":"https://googleusercontent.com/a"}])", "https://googleusercontent.com/a?sz=256"},
        {R"([{"url":"https://lh3.google.com/a"}])", "https://lh3.google.com/a?sz=256"},
        {R"([{"url":"https://lh4.google.com/a"}])", "none"},
        {R"([{"url":"HTTPS://lh3.googleusercontent.com/a"}])", "none"},
        {R"([{"url":"https://lh3.googleusercontent.com/a?sz=64&x=1"}])", "https://lh3.googleusercontent.com/a?x=1&sz=256"},
        {R"([{"url":42}, "https://lh3.googleusercontent.com/a", {"url":"https://lh3.googleusercontent.com/b"}])",
         "https://lh3.googleusercontent.com/b?sz=256"},
        {R"({"url":"https://lh3.googleusercontent.com/a"})", "none"},
    };
    // An existing sz is replaced and other query items stay, so "sz=64&x=1" becomes "x=1&sz=256".
    // A non-text url or an entry that is not an object is skipped without giving up on the rest,
    // whereas photos that are not an array yield nothing.
    for (const auto &c : cases)
        EXPECT_EQ(photo(c.photos), QString::fromUtf8(c.expected)) << c.photos;
}
