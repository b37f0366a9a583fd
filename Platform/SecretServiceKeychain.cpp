/*
 * Keeps secrets, found by service and account, in the desktop's Secret Service through libsecret's
 * blocking calls. Copying, adding, updating and removing each take one process-wide lock, connect,
 * search for the entry and then act on what was found. Updating and removing share changeEachItem,
 * while adding goes on only when the search finds nothing. GLib errors are turned into
 * KeychainStatus codes by statusFor, and a prompt to unlock keeps the calling thread waiting.
 */
#include "Platform/SecretServiceKeychain.h"

// GLib's D-Bus headers name a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace orvane {

namespace {

// With SECRET_SCHEMA_NONE the schema's name is part of the match, so items that carry the same
// attributes under another schema are not found. The entry with the null name ends the attribute
// list.
const SecretSchema kSchema = {
    "com.tamsel.orvane.GenericPassword",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// The Secret Service cannot refuse a second item with the same attributes, so the look-up and
// the creation in add() must not interleave with other calls of this process.
std::mutex &callMutex() {
    // Not recursive: code that holds it must not call copy, add, update or remove, or it would
    // wait for itself.
    static std::mutex mutex;
    return mutex;
}

// These deleters hand each GLib type to its own release function. They need no null check, since
// unique_ptr does not call its deleter for a null pointer.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
struct ValueUnref {
    void operator()(SecretValue *value) const { secret_value_unref(value); }
};
struct TableUnref {
    void operator()(GHashTable *table) const { g_hash_table_unref(table); }
};
// Frees the list cells and drops the reference held on each item, so plain item pointers taken
// from the list are good only while the list lives.
struct ItemListFree {
    void operator()(GList *items) const { g_list_free_full(items, g_object_unref); }
};

template <typename T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, TableUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// Tells a service that could not be reached from one that answered with an error. Needs a non-null
// error.
bool isUnreachable(const GError *error) {
    if (error->domain == G_IO_ERROR)
        return error->code != G_IO_ERROR_DBUS_ERROR; // an unknown error sent by a service that answered
    if (error->domain != G_DBUS_ERROR)
        return false;
    // Names without an owner, silent or lost connections, and failed attempts to start the
    // service. Other D-Bus errors are replies from something that is running.
    switch (error->code) {
    case G_DBUS_ERROR_SERVICE_UNKNOWN:
    case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
    case G_DBUS_ERROR_NO_REPLY:
    case G_DBUS_ERROR_NO_SERVER:
    case G_DBUS_ERROR_TIMEOUT:
    case G_DBUS_ERROR_TIMED_OUT:
    case G_DBUS_ERROR_DISCONNECTED:
    case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
    case G_DBUS_ERROR_SPAWN_FORK_FAILED:
    case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
    case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
    case G_DBUS_ERROR_SPAWN_FAILED:
    case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
    case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        return true;
    default:
        return false;
    }
}

// Needs a non-null error. For example, SECRET_ERROR_IS_LOCKED gives interactionNotAllowed,
// G_DBUS_ERROR_NO_REPLY gives notAvailable, and G_DBUS_ERROR_ACCESS_DENIED gives
// internalComponent.
std::int32_t statusFor(const GError *error) {
    if (error->domain == SECRET_ERROR) {
        switch (error->code) {
        case SECRET_ERROR_IS_LOCKED:
            return KeychainStatus::interactionNotAllowed;
        case SECRET_ERROR_NO_SUCH_OBJECT:
            return KeychainStatus::itemNotFound;
        default:
            return KeychainStatus::internalComponent;
        }
    }
    return isUnreachable(error) ? KeychainStatus::notAvailable : KeychainStatus::internalComponent;
}

AttributesPtr attributesFor(const QString &service, const QString &account) {
    // Named variables keep the UTF-8 bytes alive during the call below; the table then holds its
    // own copies.
    const QByteArray serviceText = service.toUtf8();
    const QByteArray accountText = account.toUtf8();
    return AttributesPtr(secret_attributes_build(&kSchema, "service", serviceText.constData(), "account",
                                                 accountText.constData(), nullptr));
}

// The shared connection to the Secret Service; null when none can be reached.
ObjectPtr<SecretService> connectService() {
    // GLib reports errors through a plain pointer, which an ErrorPtr takes over right after the
    // call so that it is freed on every path. Here the error itself is dropped, as the null
    // service tells the caller enough.
    GError *rawError = nullptr;
    ObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &rawError));
    const ErrorPtr error(rawError);
    return service;
}

// The outcome of a look-up. On success `ordered` has at least one item; its pointers borrow from
// `items`, so the Search must outlive their use.
struct Search {
    std::int32_t status = KeychainStatus::success;
    ItemListPtr items;
    // Ordered by object path, so that duplicates left by other programs resolve the same way each time.
    std::vector<SecretItem *> ordered;
};

Search search(SecretService *service, const QString &serviceName, const QString &account, int flags) {
    Search result;
    const AttributesPtr attributes = attributesFor(serviceName, account);
    GError *rawError = nullptr;
    // SECRET_SEARCH_ALL asks for duplicates as well; without it only one match would come back,
    // and an update or removal would leave the others as they were.
    result.items.reset(secret_service_search_sync(service, &kSchema, attributes.get(),
                                                  static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags),
                                                  nullptr, &rawError));
    const ErrorPtr error(rawError);
    if (error) {
        result.status = statusFor(error.get());
        return result;
    }
    for (GList *link = result.items.get(); link; link = link->next)
        result.ordered.push_back(SECRET_ITEM(link->data));
    // Finding nothing is no error to libsecret, so it is given its own status here. Callers rely
    // on this when they take the first item without checking.
    if (result.ordered.empty()) {
        result.status = KeychainStatus::itemNotFound;
        return result;
    }
    // The comparison is by bytes, so a path ending in /10 comes before one ending in /9. That is
    // enough, as the order only has to be repeatable.
    std::sort(result.ordered.begin(), result.ordered.end(), [](SecretItem *a, SecretItem *b) {
        return std::strcmp(g_dbus_proxy_get_object_path(G_DBUS_PROXY(a)),
                           g_dbus_proxy_get_object_path(G_DBUS_PROXY(b))) < 0;
    });
    return result;
}

// The length is passed along, so a secret may contain zero bytes. The value holds its own copy of
// the data.
ValuePtr valueFor(const QByteArray &data) {
    return ValuePtr(secret_value_new(data.constData(), data.size(), "application/octet-stream"));
}

// New items go to the default collection; creating one in a locked collection fails, so it is
// unlocked first, with the service's prompt if it needs one.
std::int32_t unlockDefaultCollection(SecretService *service) {
    GError *rawError = nullptr;
    ObjectPtr<SecretCollection> collection(
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &rawError));
    const ErrorPtr error(rawError);
    if (error)
        return statusFor(error.get());
    // Without a default collection the store call below creates one.
    if (!collection || !secret_collection_get_locked(collection.get()))
        return KeychainStatus::success;
    // A list of one element on the stack: the call only reads it, so there is nothing to free.
    GList objects = {collection.get(), nullptr, nullptr};
    GError *rawUnlockError = nullptr;
    const int unlocked = secret_service_unlock_sync(service, &objects, nullptr, nullptr, &rawUnlockError);
    const ErrorPtr unlockError(rawUnlockError);
    if (unlockError)
        return statusFor(unlockError.get());
    // No error and nothing unlocked means that the prompt was dismissed.
    return unlocked > 0 ? KeychainStatus::success : KeychainStatus::userCanceled;
}

// Applies `change` to every item of the entry, in search order, after unlocking them (the Secret
// Service refuses to change or delete a locked item); stops at the first status other than success.
std::int32_t changeEachItem(const QString &service, const QString &account,
                            const std::function<std::int32_t(SecretItem *)> &change) {
    // Held until the last item is done, prompts included, so other keychain calls of this process
    // wait that long.
    const std::lock_guard lock(callMutex());
    const ObjectPtr<SecretService> connection = connectService();
    if (!connection)
        return KeychainStatus::notAvailable;
    const Search found = search(connection.get(), service, account, SECRET_SEARCH_UNLOCK);
    if (found.status != KeychainStatus::success)
        return found.status;
    // Changes already made are not undone: if the second of three items fails, the first stays
    // changed and the third is untouched.
    for (SecretItem *item : found.ordered) {
        // The search was allowed to unlock, so an item still locked means that the user dismissed
        // the prompt.
        if (secret_item_get_locked(item))
            return KeychainStatus::userCanceled;
        if (const std::int32_t status = change(item); status != KeychainStatus::success)
            return status;
    }
    return KeychainStatus::success;
}

} // namespace

std::shared_ptr<SecretServiceKeychain> SecretServiceKeychain::shared() {
    // Built on the first call, once even if several threads arrive together, and kept until the
    // program ends.
    static const auto instance = std::make_shared<SecretServiceKeychain>();
    return instance;
}

KeychainCopyResult SecretServiceKeychain::copy(const QString &service, const QString &account,
                                               bool allowingInteraction) {
    const std::lock_guard lock(callMutex());
    const ObjectPtr<SecretService> connection = connectService();
    if (!connection)
        return {KeychainStatus::notAvailable, std::nullopt};
    // The secret must be loaded with the search, because reading it from the item below does not
    // fetch it. Unlocking is requested only when interaction is allowed, so otherwise no prompt
    // appears.
    const int flags = SECRET_SEARCH_LOAD_SECRETS | (allowingInteraction ? SECRET_SEARCH_UNLOCK : 0);
    const Search found = search(connection.get(), service, account, flags);
    if (found.status != KeychainStatus::success)
        return {found.status, std::nullopt};
    // Where duplicates exist, the sorted order makes this the same item on each call.
    SecretItem *item = found.ordered.front();
    if (secret_item_get_locked(item)) {
        // Still locked after a search that was allowed to unlock: the prompt was dismissed.
        return {allowingInteraction ? KeychainStatus::userCanceled : KeychainStatus::interactionNotAllowed,
                std::nullopt};
    }
    const ValuePtr secret(secret_item_get_secret(item));
    // Success without data: the item exists but no secret came with it. Callers have to check the
    // value as well as the status.
    if (!secret)
        return {KeychainStatus::success, std::nullopt};
    gsize length = 0;
    // The bytes belong to `secret` and go away with it; the QByteArray made below copies them.
    const gchar *bytes = secret_value_get(secret.get(), &length);
    return {KeychainStatus::success, QByteArray(bytes, static_cast<qsizetype>(length))};
}

std::int32_t SecretServiceKeychain::add(const QString &service, const QString &account, const QByteArray &data) {
    const std::lock_guard lock(callMutex());
    const ObjectPtr<SecretService> connection = connectService();
    if (!connection)
        return KeychainStatus::notAvailable;
    // Neither unlocks nor loads secrets, since attributes alone decide whether the entry exists; a
    // duplicate is thus reported without a prompt.
    const Search existing = search(connection.get(), service, account, SECRET_SEARCH_NONE);
    if (existing.status == KeychainStatus::success)
        return KeychainStatus::duplicateItem;
    // Only a clear "not found" may go on to store. After a failed search an existing entry could
    // be overwritten unnoticed.
    if (existing.status != KeychainStatus::itemNotFound)
        return existing.status;
    if (const std::int32_t unlocked = unlockDefaultCollection(connection.get()); unlocked != KeychainStatus::success)
        return unlocked;

    const AttributesPtr attributes = attributesFor(service, account);
    // The name that keyring managers show: service "sync" and account "main" give "sync (main)".
    // Look-ups do not use it.
    const QByteArray label = QString(service + QStringLiteral(" (") + account + QStringLiteral(")")).toUtf8();
    const ValuePtr value = valueFor(data);
    GError *rawError = nullptr;
    // Storing replaces an item with the same attributes instead of failing, which is why the
    // search above has to come first.
    secret_service_store_sync(connection.get(), &kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                              label.constData(), value.get(), nullptr, &rawError);
    const ErrorPtr error(rawError);
    return error ? statusFor(error.get()) : KeychainStatus::success;
}

std::int32_t SecretServiceKeychain::update(const QString &service, const QString &account, const QByteArray &data) {
    // One value serves all the items. Duplicates are updated too, so copy() returns the new data
    // whichever of them sorts first.
    const ValuePtr value = valueFor(data);
    return changeEachItem(service, account, [&value](SecretItem *item) {
        GError *rawError = nullptr;
        secret_item_set_secret_sync(item, value.get(), nullptr, &rawError);
        const ErrorPtr error(rawError);
        return error ? statusFor(error.get()) : KeychainStatus::success;
    });
}

std::int32_t SecretServiceKeychain::remove(const QString &service, const QString &account) {
    // Duplicates are deleted as well; one left behind would turn up as the entry in the next
    // copy().
    return changeEachItem(service, account, [](SecretItem *item) {
        GError *rawError = nullptr;
        secret_item_delete_sync(item, nullptr, &rawError);
        const ErrorPtr error(rawError);
        // An item that vanished meanwhile is as good as deleted.
        if (error && !g_error_matches(error.get(), SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT))
            return statusFor(error.get());
        return KeychainStatus::success;
    });
}

} // namespace orvane
