#include "App/AppModel/ErrorDescription.h"

#include "Auth/AuthError.h"
#include "Chat/ChatError.h"
#include "Chat/KeychainError.h"
#include "Platform/CancelToken.h"
#include "Platform/ConfigFile.h"
#include "Platform/Json.h"
#include "Platform/Paths.h"
#include "Relay/RelayClientError.h"
#include "Store/SqliteError.h"
#include "Store/StorageError.h"

namespace orvane::errors {

namespace {

QString chatErrorCase(const ChatError &error) {
    switch (error.errorCase()) {
    case ChatError::Case::rateLimited:
        return error.retryAfter() ? QStringLiteral("rateLimited(retryAfter: %1)").arg(*error.retryAfter())
                                  : QStringLiteral("rateLimited(retryAfter: nil)");
    case ChatError::Case::invalidInput:
        return QStringLiteral("invalidInput(\"%1\")").arg(error.text());
    case ChatError::Case::unsupported:
        return QStringLiteral("unsupported(\"%1\")").arg(error.text());
    case ChatError::Case::server:
        return QStringLiteral("server(%1)").arg(error.statusCode());
    case ChatError::Case::authentication:
        return QStringLiteral("authentication");
    case ChatError::Case::permission:
        return QStringLiteral("permission");
    case ChatError::Case::missing:
        return QStringLiteral("missing");
    case ChatError::Case::network:
        return QStringLiteral("network");
    case ChatError::Case::ambiguous:
        return QStringLiteral("ambiguous");
    }
    return QStringLiteral("unknown");
}

QString authErrorCase(AuthError::Case errorCase) {
    switch (errorCase) {
    case AuthError::configuration:
        return QStringLiteral("configuration");
    case AuthError::noSession:
        return QStringLiteral("noSession");
    case AuthError::authorization:
        return QStringLiteral("authorization");
    case AuthError::credentialStore:
        return QStringLiteral("credentialStore");
    case AuthError::invalidArchive:
        return QStringLiteral("invalidArchive");
    case AuthError::busy:
        return QStringLiteral("busy");
    case AuthError::canceled:
        return QStringLiteral("canceled");
    case AuthError::network:
        return QStringLiteral("network");
    }
    return QStringLiteral("unknown");
}

// The kind of an error without a text of its own; its details may hold paths or keys.
QString kindOf(const std::exception &error) {
    if (dynamic_cast<const StorageError *>(&error))
        return QStringLiteral("StorageError");
    if (dynamic_cast<const SqliteError *>(&error))
        return QStringLiteral("SqliteError");
    if (dynamic_cast<const JsonError *>(&error))
        return QStringLiteral("JsonError");
    if (dynamic_cast<const PathError *>(&error))
        return QStringLiteral("PathError");
    if (dynamic_cast<const KeychainError *>(&error))
        return QStringLiteral("KeychainError");
    if (dynamic_cast<const CancellationError *>(&error))
        return QStringLiteral("CancellationError");
    return {};
}

} // namespace

QString userFacingDescription(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ChatError &chat) {
        return chat.errorDescription();
    } catch (const AuthError &auth) {
        return auth.errorDescription();
    } catch (const RelayClientError &relay) {
        return relay.errorDescription();
    } catch (const ConfigFile::ReadError &read) {
        return read.description();
    } catch (const std::exception &other) {
        const QString kind = kindOf(other);
        return kind.isEmpty() ? QStringLiteral("The operation could not be completed.")
                              : QStringLiteral("The operation could not be completed (%1).").arg(kind);
    } catch (...) {
        return QStringLiteral("The operation could not be completed.");
    }
}

QString fullDescription(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const ChatError &chat) {
        return QStringLiteral("ChatError.") + chatErrorCase(chat);
    } catch (const AuthError &auth) {
        return QStringLiteral("AuthError.") + authErrorCase(auth.errorCase());
    } catch (const StorageError &storage) {
        return QString::fromUtf8(storage.what());
    } catch (const KeychainError &keychain) {
        return QStringLiteral("KeychainError(status: %1)").arg(keychain.status);
    } catch (const RelayClientError &relay) {
        return QStringLiteral("RelayClientError(\"%1\")").arg(relay.errorDescription());
    } catch (const ConfigFile::ReadError &read) {
        return QStringLiteral("ReadError(\"%1\")").arg(read.description());
    } catch (const std::exception &other) {
        const QString kind = kindOf(other);
        return (kind.isEmpty() ? QStringLiteral("Error") : kind) + QStringLiteral("(\"%1\")").arg(QString::fromUtf8(other.what()));
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace orvane::errors
