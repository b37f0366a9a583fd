#pragma once

#include "HttpsTestServer.h"
#include "TestNetwork.h"

#include "Platform/HttpClient.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace orvane {

// A local stand-in for the maker's update host over real HTTPS, trusted through the test
// authority: the feed at "/velquor/latest.json", its signature beside it at ".sig", and archives
// under "/velquor/". What it serves is published by the test, already signed, so a test can serve
// anything a hostile or broken host would. Unpublished paths answer 404 with a JSON body. Every
// request is recorded. Main thread only.
class FakeUpdateServer final {
public:
    using Response = HttpsTestServer::Response;

    static constexpr const char *kHost = "updates.velquor.test";
    static constexpr const char *kFeedPath = "/velquor/latest.json";

    FakeUpdateServer();

    [[nodiscard]] QUrl feedURL() const;
    // "https://" + the host + `path`.
    [[nodiscard]] QUrl url(const QString &path) const;
    [[nodiscard]] HttpClient &client() { return m_client; }
    [[nodiscard]] HttpsTestServer &server() { return m_server; }

    // Serves the feed and its signature with 200 from now on.
    void publishFeed(const QByteArray &feed, const QByteArray &signature);
    // Serves `response` at `path` from now on.
    void publish(const QString &path, Response response);
    void publish(const QString &path, const QByteArray &body) { publish(path, Response{Response::Kind::answer, 200, {}, body}); }
    // How many GET requests reached `path`.
    [[nodiscard]] qsizetype requestCount(const QString &path) const;

private:
    HttpsTestServer m_server{{QString::fromLatin1(kHost)}};
    TestNetwork m_network;
    HttpClient m_client{&m_network};
};

} // namespace orvane
