/*
 * Creates the authorisation request with its random values, renders it as the URL for the browser,
 * and writes it to and reads it from the archived session. The verifier stays out of the browser
 * URL, which carries only the challenge derived from it, while the archive holds both. Creation
 * and reading both fill the struct by position, so their value order must follow the field
 * declarations. A new field also has to be added to the archive functions and to the comparison.
 */
#include "Auth/AuthorizationRequest.h"

#include "Chat/RecordFields.h"
#include "Platform/Crypto.h"
#include "Platform/Json.h"

namespace orvane {

namespace {

QString randomToken() {
    // 32 bytes are 256 bits; at 6 bits a character that makes 43 characters without padding. The
    // base64url alphabet needs no escaping in a URL.
    return crypto::base64Url(crypto::randomBytes(32));
}

} // namespace

AuthorizationRequest AuthorizationRequest::make(QUrl authorizationEndpoint, QUrl tokenEndpoint, QString clientID,
                                                std::optional<QString> clientSecret, QStringList scopes,
                                                QUrl redirectURL, QString responseType,
                                                formencoding::Fields additionalParameters) {
    // The values are matched to fields by position, and many neighbours are strings, so a swapped
    // pair would still compile. State, nonce and verifier come from separate draws, so the state
    // and nonce shown in the URL reveal nothing about the verifier. The challenge starts empty
    // because it depends on the verifier, which must be in place first.
    AuthorizationRequest request{std::move(authorizationEndpoint),
                                 std::move(tokenEndpoint),
                                 std::move(clientID),
                                 std::move(clientSecret),
                                 std::move(scopes),
                                 std::move(redirectURL),
                                 std::move(responseType),
                                 std::move(additionalParameters),
                                 randomToken(),
                                 randomToken(),
                                 makeCodeVerifier(),
                                 {},
                                 QStringLiteral("S256")};
    request.codeChallenge = codeChallengeS256(request.codeVerifier);
    return request;
}

QString AuthorizationRequest::makeCodeVerifier() {
    return randomToken();
}

QString AuthorizationRequest::codeChallengeS256(const QString &codeVerifier) {
    // The hash covers the verifier's text, not the random bytes behind it, because the server
    // hashes the text it receives. Latin-1 gives one byte per character, which is exact for the
    // base64url alphabet. The 32-byte digest again becomes 43 characters.
    return crypto::base64Url(crypto::sha256(codeVerifier.toLatin1()));
}

QUrl AuthorizationRequest::authorizationURL() const {
    formencoding::Fields fields{{QStringLiteral("response_type"), responseType},
                                {QStringLiteral("client_id"), clientID}};
    // Additional parameters are appended, not merged: one that reuses a name from this list would
    // appear twice in the URL.
    fields.append(additionalParameters);
    fields.append({{QStringLiteral("redirect_uri"), redirectURL.toString(QUrl::FullyEncoded)},
                   {QStringLiteral("scope"), scopes.join(QLatin1Char(' '))},
                   {QStringLiteral("state"), state},
                   {QStringLiteral("nonce"), nonce},
                   {QStringLiteral("code_challenge"), codeChallenge},
                   {QStringLiteral("code_challenge_method"), codeChallengeMethod}});
    QUrl url = authorizationEndpoint;
    // The fields are already form-encoded, so strict mode is used to keep Qt from correcting the
    // text. Setting the query replaces any query the endpoint already had; the endpoint field
    // itself is untouched because this works on a copy.
    url.setQuery(QString::fromLatin1(formencoding::encode(fields)), QUrl::StrictMode);
    return url;
}

QJsonObject AuthorizationRequest::toArchiveJson() const {
    QJsonArray parameters;
    // An array of name and value pairs keeps the order and any repeated names, which a JSON object
    // keyed by name would lose. The comparison below depends on that order.
    for (const auto &[name, value] : additionalParameters)
        parameters.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("value"), value}});
    QJsonObject object{{QStringLiteral("authorizationEndpoint"), fields::urlText(authorizationEndpoint)},
                       {QStringLiteral("tokenEndpoint"), fields::urlText(tokenEndpoint)},
                       {QStringLiteral("clientID"), clientID},
                       {QStringLiteral("scopes"), QJsonArray::fromStringList(scopes)},
                       {QStringLiteral("redirectURL"), fields::urlText(redirectURL)},
                       {QStringLiteral("responseType"), responseType},
                       {QStringLiteral("additionalParameters"), parameters},
                       {QStringLiteral("state"), state},
                       {QStringLiteral("nonce"), nonce},
                       {QStringLiteral("codeVerifier"), codeVerifier},
                       {QStringLiteral("codeChallenge"), codeChallenge},
                       {QStringLiteral("codeChallengeMethod"), codeChallengeMethod}};
    // Without a client secret the key is left out, and fromArchiveJson reads it back as an absent
    // optional.
    insertOptional(object, QStringLiteral("clientSecret"), clientSecret);
    return object;
}

AuthorizationRequest AuthorizationRequest::fromArchiveJson(const QJsonObject &object) {
    const JsonReader reader(object);
    const auto url = [&reader](const QString &key) {
        QUrl value(reader.string(key), QUrl::StrictMode);
        // An empty string also fails here, since QUrl treats an empty URL as invalid. The failure
        // names the offending key, and AuthState::unarchive turns the resulting JsonError into an
        // empty result.
        if (!value.isValid())
            reader.fail(key, QStringLiteral("expected a URL"));
        return value;
    };
    const formencoding::Fields parameters = reader.list<std::pair<QString, QString>>(
        QStringLiteral("additionalParameters"), [](const JsonReader &parameter) {
            return std::pair{parameter.string(QStringLiteral("name")), parameter.string(QStringLiteral("value"))};
        });
    // The stored challenge is taken as it is, not recomputed from the verifier. No random value is
    // drawn here, so the request keeps the state, nonce and verifier it was made with.
    return AuthorizationRequest{url(QStringLiteral("authorizationEndpoint")),
                                url(QStringLiteral("tokenEndpoint")),
                                reader.string(QStringLiteral("clientID")),
                                reader.optionalString(QStringLiteral("clientSecret")),
                                reader.stringList(QStringLiteral("scopes")),
                                url(QStringLiteral("redirectURL")),
                                reader.string(QStringLiteral("responseType")),
                                parameters,
                                reader.string(QStringLiteral("state")),
                                reader.string(QStringLiteral("nonce")),
                                reader.string(QStringLiteral("codeVerifier")),
                                reader.string(QStringLiteral("codeChallenge")),
                                reader.string(QStringLiteral("codeChallengeMethod"))};
}

bool operator==(const AuthorizationRequest &a, const AuthorizationRequest &b) {
    // The fields are listed by hand because the URLs need their own comparison. A field missing
    // from this list would let differing requests compare equal without any compiler warning.
    return fields::sameUrl(a.authorizationEndpoint, b.authorizationEndpoint)
        && fields::sameUrl(a.tokenEndpoint, b.tokenEndpoint) && a.clientID == b.clientID
        && a.clientSecret == b.clientSecret && a.scopes == b.scopes && fields::sameUrl(a.redirectURL, b.redirectURL)
        && a.responseType == b.responseType && a.additionalParameters == b.additionalParameters && a.state == b.state
        && a.nonce == b.nonce && a.codeVerifier == b.codeVerifier && a.codeChallenge == b.codeChallenge
        && a.codeChallengeMethod == b.codeChallengeMethod;
}

} // namespace orvane
