/*
 * Checks how the relay's records are read from and written to JSON, without any client or server.
 * Complete records must come back equal after a round trip, and a record with a missing or wrongly
 * typed member must raise JsonError instead of being filled with defaults. The last test pins the
 * text of each client error.
 */
#include "Relay/RelayBatch.h"
#include "Relay/RelayClientError.h"
#include "Relay/RelayDevice.h"

#include "support/Thrown.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

QJsonObject eventObject(qint64 sequence) {
    return RelayEvent{sequence,
                      QStringLiteral("google.workspace.chat.message.v1.created"),
                      {QStringLiteral("spaces/A/messages/B")},
                      QStringLiteral("subscriptions/s1"),
                      QStringLiteral("event-1"),
                      QStringLiteral("2024-05-01T10:00:00Z"),
                      1714557600123.0,
                      1715162400000.0}
        .toJson();
}

// Takes the object by value, so the caller's copy stays whole and a loop can leave out one member
// at a time.
QJsonObject without(QJsonObject object, const char *key) {
    object.remove(QLatin1String(key));
    return object;
}

} // namespace

TEST(RelayRecords, EnrollmentWritesOnlyWhatItHoldsAndNeedsItsPendingFlag) {
    // Members without a value are left out, not written as null; the flag is written even when
    // false, because reading insists on it.
    EXPECT_EQ(RelayEnrollment{}.toJson(), (QJsonObject{{"creationPending", false}}));

    const RelayEnrollment full{QStringLiteral("t"), Timestamp{7.25}, QStringLiteral("subscriptions/s"),
                               Timestamp{9.5}, true};
    EXPECT_EQ(RelayEnrollment::fromJson(JsonReader(full.toJson())), full);

    const QJsonObject withoutFlag{{"token", "t"}};
    EXPECT_TRUE(thrownBy<JsonError>([&] { (void)RelayEnrollment::fromJson(JsonReader(withoutFlag)); }));
    // The same incomplete enrolment inside a device must be refused too, not skipped as if the
    // account were unknown.
    const QJsonObject device{{"id", "d"}, {"privateKey", "AAAA"}, {"accounts", QJsonObject{{"sub", withoutFlag}}}};
    EXPECT_TRUE(thrownBy<JsonError>([&] { (void)RelayDevice::fromJson(JsonReader(device)); }));
}

TEST(RelayRecords, DeviceRoundTripsItsKeyAndEnrollments) {
    // Three bytes of A7 encode as "p6en", so 32 bytes give ten such groups and "p6c=" for the two
    // left over. That is the text expected below.
    RelayDevice device{QStringLiteral("0f8e4a8c-51bb-4b0e-9a55-3f1d8c2b7e10"), QByteArray(32, '\xA7'), {}};
    device.accounts.insert(QStringLiteral("111"), RelayEnrollment{QStringLiteral("token"), Timestamp{736'000'000.123456789},
                                                                  QStringLiteral("subscriptions/a"),
                                                                  Timestamp{736'600'000.5}, false});
    device.accounts.insert(QStringLiteral("222"), RelayEnrollment{});
    // The round trip goes through written bytes, so the fractional timestamps also have to survive
    // being printed and parsed.
    const QByteArray written = canonicalJson(device.toJson());
    EXPECT_TRUE(written.contains(R"("privateKey":"p6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6c=")")) << written.constData();
    EXPECT_EQ(RelayDevice::fromJson(JsonReader::parse(written)), device);

    QJsonObject badKey = device.toJson();
    // The exclamation mark is outside the Base64 alphabet. Qt's decoder skips such characters by
    // default, so refusing the key takes strict decoding.
    badKey.insert("privateKey", "p6enp6en!");
    EXPECT_TRUE(thrownBy<JsonError>([&] { (void)RelayDevice::fromJson(JsonReader(badKey)); }));
}

TEST(RelayRecords, BatchNeedsEveryMemberAndIgnoresOthers) {
    // The extra "server" member must not disturb reading, which lets a relay add members without
    // breaking clients.
    const QJsonObject batch{{"cursor", 12}, {"gap", false}, {"more", true}, {"events", QJsonArray{eventObject(12)}},
                            {"server", "extra"}};
    const RelayBatch read = RelayBatch::fromJson(JsonReader(batch));
    EXPECT_EQ(read.cursor, 12);
    EXPECT_TRUE(read.more);
    ASSERT_EQ(read.events.size(), 1);
    EXPECT_EQ(read.events.first().toJson(), eventObject(12));

    for (const char *member : {"cursor", "gap", "more", "events"})
        EXPECT_TRUE(thrownBy<JsonError>([&] { (void)RelayBatch::fromJson(JsonReader(without(batch, member))); }))
            << member;
    QJsonObject fractional = batch;
    // A fractional cursor must be refused and not cut to 12, which would be a different position
    // from the one sent.
    fractional.insert("cursor", 12.5);
    EXPECT_TRUE(thrownBy<JsonError>([&] { (void)RelayBatch::fromJson(JsonReader(fractional)); }));
}

TEST(RelayRecords, EventNeedsEveryMemberButMayNameNoResource) {
    // An empty list is a valid value, whereas a missing list is an error, as the loop below shows.
    QJsonObject noResources = eventObject(1);
    noResources.insert("resourceNames", QJsonArray());
    EXPECT_TRUE(RelayEvent::fromJson(JsonReader(noResources)).resourceNames.isEmpty());

    for (const char *member : {"sequence", "type", "resourceNames", "subscription", "eventID", "timestamp",
                               "receivedAt", "expiresAt"})
        EXPECT_TRUE(thrownBy<JsonError>([&] { (void)RelayEvent::fromJson(JsonReader(without(eventObject(1), member))); }))
            << member;
    QJsonObject wrongType = eventObject(1);
    wrongType.insert("resourceNames", QJsonArray{5});
    EXPECT_TRUE(thrownBy<JsonError>([&] { (void)RelayEvent::fromJson(JsonReader(wrongType)); }));
}

TEST(RelayRecords, EveryErrorHasItsOwnText) {
    using Case = RelayClientError::Case;
    const QList<QPair<Case, const char *>> cases{
        {Case::invalidConfiguration, "Configure a valid HTTPS relay origin without credentials or query parameters."},
        {Case::credentials, "Secure relay credentials are unavailable."},
        {Case::unavailable, "The metadata relay is unavailable. Reconcile Google state when reconnecting."},
        {Case::rejected, "Relay access was denied. Check account enrollment and administrator controls."},
        {Case::invalidResponse, "The relay returned an invalid metadata response."},
        {Case::ambiguousEnrollment,
         "Subscription enrollment is not confirmed. Recover the existing subscription before creating another."},
        {Case::busy, "Relay enrollment is already in progress."},
        {Case::stopped, "The relay session was stopped."},
        {Case::cursorRejected,
         "The relay no longer accepts this device's event position. Reconcile and enroll a new device."},
        {Case::notInvited, "Live updates are invite-only for this account."},
    };
    // Holds the errors themselves, so the size check shows that equality and hashing keep all ten
    // cases apart.
    QSet<RelayClientError> distinct;
    for (const auto &[errorCase, description] : cases) {
        EXPECT_EQ(RelayClientError(errorCase).errorDescription(), QString::fromUtf8(description));
        distinct.insert(RelayClientError(errorCase));
    }
    EXPECT_EQ(distinct.size(), cases.size());
}
