#pragma once

#include "Platform/HttpClient.h"

#include "support/HttpsTestServer.h"
#include "support/TestNetwork.h"

#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

namespace orvane {

inline const QString apiHost = QStringLiteral("chat.googleapis.test");

inline QUrl apiUrl(const QString &pathAndQuery) {
    return QUrl(QStringLiteral("https://") + apiHost + pathAndQuery);
}

// An HTTP client whose requests reach a local HTTPS server answering for apiHost.
class HttpClientFixture : public ::testing::Test {
protected:
    HttpClientFixture() { network.route(server); }

    HttpsTestServer server{{apiHost}};
    TestNetwork network;
    HttpClient client{&network};
};

} // namespace orvane
