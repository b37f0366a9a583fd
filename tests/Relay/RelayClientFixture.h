#pragma once

#include "Relay/KeychainRelayStore.h"
#include "Relay/RelayClient.h"
#include "Platform/VirtualClock.h"

#include "support/AsyncTestHelpers.h"
#include "support/FakeRelayServer.h"
#include "support/FakeWorkspaceEventsServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <optional>

namespace orvane::testing {

using Response = HttpsTestServer::Response;
using RecordedRequest = HttpsTestServer::RecordedRequest;

inline Response answer(const QJsonObject &body, int status = 200) { return Response::json(status, body); }
inline Response relayError(int status, const char *code) {
    return answer(QJsonObject{{"error", QString::fromLatin1(code)}}, status);
}

// The error an operation failed with, as a relay client error or a chat error.
template <typename T>
std::optional<RelayFailure> failureOf(QCoro::Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const RelayClientError &error) {
        return error;
    } catch (const ChatError &error) {
        return error;
    }
    return std::nullopt;
}

// A relay client on a virtual clock against the local relay and Workspace Events fakes, with its
// device record in the real Secret Service of the test session (each fake relay has an origin of
// its own, so tests never share a record).
class RelayClientTest : public ::testing::Test {
protected:
    RelayClientTest() { clock.setAutoAdvance(true); }

    // What the token provider hands out: the user's tokens, `tokenFailure` when set, after
    // `tokenGate` when set.
    [[nodiscard]] RelayTokenProvider tokenProvider() {
        return [this](CancelToken) -> QCoro::Task<RelayTokens> {
            ++tokenCalls;
            if (tokenGate)
                co_await tokenGate->wait();
            if (tokenFailure)
                std::rethrow_exception(tokenFailure);
            // A copy: QCoro moves from a returned lvalue.
            co_return RelayTokens(tokens);
        };
    }

    [[nodiscard]] std::shared_ptr<RelayClient> makeClient(std::optional<QString> topic = QString::fromLatin1(FakeRelayServer::kTopic),
                                                          QString target = RelayClient::allSpacesTarget(),
                                                          std::shared_ptr<RelayLocalStore> store = {}) {
        return RelayClient::create(relay.origin(), std::move(topic), std::move(target), tokenProvider(),
                                   std::move(store), &relay.client(), workspaceEvents.endpoint(), clock);
    }

    // The device record as the keychain holds it now.
    [[nodiscard]] std::optional<RelayDevice> storedDevice() const {
        const std::optional<QByteArray> bytes = KeychainRelayStore(relay.origin()).load();
        if (!bytes)
            return std::nullopt;
        return RelayDevice::fromJson(JsonReader::parse(*bytes));
    }

    [[nodiscard]] RelayEnrollment enrollmentOf(const RelayClient &client) const {
        const auto &accounts = client.device().accounts;
        const auto found = accounts.constFind(user.subject);
        return found == accounts.constEnd() ? RelayEnrollment() : *found;
    }

    // Enrols the client's device for the user, as a first poll would.
    void enroll(RelayClient &client) { runTask(client.ensureEnrollment(std::nullopt, CancelToken::none())); }

    [[nodiscard]] Timestamp now() const { return clock.wallNow(); }
    [[nodiscard]] QString googleTime(double secondsFromNow) const {
        return rfc3339::format(now().addingSeconds(secondsFromNow), 3);
    }

    VirtualClock clock{Timestamp::fromSecondsSince1970(1'714'557'600)};
    FakeWorkspaceEventsServer workspaceEvents{clock};
    FakeRelayServer relay{workspaceEvents, clock};
    FakeRelayServer::User user = relay.addUser(QStringLiteral("108000000000000000001"));
    RelayTokens tokens{user.idToken, user.accessToken};
    int tokenCalls = 0;
    std::optional<Gate> tokenGate;
    std::exception_ptr tokenFailure;
};

} // namespace orvane::testing
