#pragma once

#include "Chat/ChatError.h"
#include "Google/GoogleChatService.h"
#include "Platform/VirtualClock.h"

#include "support/AsyncTestHelpers.h"
#include "support/FakeGoogleServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace orvane::testing {

using Response = HttpsTestServer::Response;
using RecordedRequest = HttpsTestServer::RecordedRequest;

inline Response answer(int status, const QByteArray &body) { return Response::json(status, body); }
inline Response answer(const QJsonObject &body) {
    return Response::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

// A Google client on a virtual clock against the local fake of Google's APIs. Retries of reads
// do not sleep, so the clock moves only when a test (or a paced write) moves it.
class GoogleClientTest : public ::testing::Test {
protected:
    GoogleClientTest() {
        clock.setAutoAdvance(true);
        service.setRetrySleep([](double, CancelToken) -> QCoro::Task<> { co_return; });
    }

    [[nodiscard]] QString epoch() const { return service.identityEpoch(); }

    // Requests for people other than the user, in the order they reached the server.
    [[nodiscard]] QStringList profileRequests() const {
        QStringList ids;
        for (const RecordedRequest &request : google.requests()) {
            if (request.path.startsWith(u"/v1/people/") && request.path != u"/v1/people/me")
                ids.append(request.path.mid(11));
        }
        return ids;
    }

    // A person of the People API.
    static QJsonObject person(const QString &id, const QString &name, const QString &email = {}) {
        QJsonObject object{{"resourceName", "people/" + id}};
        if (!name.isEmpty())
            object.insert("names", QJsonArray{QJsonObject{{"displayName", name}}});
        if (!email.isEmpty())
            object.insert("emailAddresses", QJsonArray{QJsonObject{{"value", email}}});
        return object;
    }

    // Lets work already under way reach the server: a full round trip of another request.
    void settle() {
        if (!google.space(QStringLiteral("spaces/SETTLE")))
            google.addSpace(QJsonObject{{"name", "spaces/SETTLE"}});
        runTask(service.lastReadTime(QStringLiteral("spaces/SETTLE"), CancelToken::none()));
    }

    FakeGoogleServer google;
    VirtualClock clock{Timestamp::fromSecondsSince1970(1'714'557'600)};
    GoogleChatService service{[]() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, google.client(), {},
                              google.endpoints(), clock};
};

} // namespace orvane::testing
