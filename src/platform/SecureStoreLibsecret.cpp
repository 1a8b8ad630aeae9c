// libsecret calls of the Secret Service backend. Only the synchronous calls are used, each on the
// caller's thread (the secure store's worker); libsecret runs them on a private main context.
#include "platform/SecureStoreLibsecret.hpp"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace palvero::platform {
namespace {

// Keeps items in the default collection of the Secret Service, each found by two attributes: the
// application text and the key. An operation takes the store's mutex, starts a Deadline, gets the
// unlocked collection through Impl and then searches, creates or deletes under that deadline. The
// service connection is made when first needed and kept for later operations. known_ remembers
// what successful operations showed, absence included, so a repeated get() needs no bus call; a
// failed look-up is not remembered, so the next one asks again.
const SecretSchema* schema() {
    static const SecretSchema s = {"chat.palvero.SecureItem",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// Takes over one reference and drops it at the end of the scope; null is allowed. Copying is
// deleted because two owners would drop the same reference twice.
template <class T>
struct GObjectRef {
    T* ptr = nullptr;
    GObjectRef() = default;
    explicit GObjectRef(T* p) : ptr(p) {}
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    ~GObjectRef() {
        if (ptr) g_object_unref(ptr);
    }
    explicit operator bool() const { return ptr != nullptr; }
};

// GLib expects the error pointer to be null before a call, so each call gets a fresh slot.
struct ErrorSlot {
    GError* error = nullptr;
    ~ErrorSlot() {
        if (error) g_error_free(error);
    }
};

// Owns both the list and a reference to each item in it. An empty list is a null pointer, which
// g_list_free_full() accepts.
struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

struct Attributes {
    GHashTable* table;
    Attributes(const std::string& application, std::string_view key) {
        // A string_view need not end in a zero byte, which the C call relies on. The table holds
        // its own copies of the texts, so this one may go when the constructor ends.
        std::string k(key);
        table =
            secret_attributes_build(schema(), "application", application.c_str(), "key", k.c_str(), nullptr);
    }
    ~Attributes() { g_hash_table_unref(table); }
};

// Cancels the bus calls of one operation once `timeout` has passed: a keyring that hangs fails the
// operation instead of holding the worker for GDBus's own 25 s, or for ever.
class Deadline {
  public:
    explicit Deadline(std::chrono::milliseconds timeout) : cancellable_(g_cancellable_new()) {
        // Started in the body, once the mutex, the condition and the flag that the thread uses
        // have been constructed.
        watcher_ = std::thread([this, timeout] {
            std::unique_lock lock(mutex_);
            // False only when the time ran out with finished_ still unset. The predicate also
            // covers a Deadline that ends before this thread begins to wait: it sees the flag and
            // returns at once.
            if (!done_.wait_for(lock, timeout, [this] { return finished_; })) g_cancellable_cancel(cancellable_);
        });
    }
    // Wakes the watcher instead of sitting out the timeout. The join must come before the unref,
    // or the watcher could cancel an object already released.
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }
    // True once the timeout has passed and the bus calls were cancelled.
    bool passed() const { return g_cancellable_is_cancelled(cancellable_); }

  private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread watcher_;
};

// A session bus that exists already: named in the environment, or the per-user socket of systemd
// sessions, where GDBus looks too. Otherwise GDBus might try to start one through X11.
bool sessionBusNamed() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // A variable that is set but empty counts as unset and leads on to the socket test.
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return false;
    struct stat st {};
    const std::string socket = std::string(runtime) + "/bus";
    // With XDG_RUNTIME_DIR at "/run/user/1000", "/run/user/1000/bus" must exist and be a socket.
    return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The service with an open session (secrets travel encrypted), or null when it cannot be reached.
SecretService* connectService(GCancellable* cancellable) {
    if (!sessionBusNamed()) return nullptr;
    ErrorSlot e;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &e.error);
    // An error outweighs a service returned with it: that reference is dropped and the caller gets
    // null. Otherwise the caller owns the reference.
    return e.error ? (service ? (g_object_unref(service), nullptr) : nullptr) : service;
}

// The default collection when it exists and is unlocked, else null.
SecretCollection* unlockedDefaultCollection(SecretService* service, GCancellable* cancellable) {
    ErrorSlot e;
    SecretCollection* collection = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &e.error);
    // Null without an error means that no collection carries the default alias.
    if (e.error || !collection) {
        if (collection) g_object_unref(collection);
        return nullptr;
    }
    // A locked collection is turned down and not unlocked, since unlocking may need a prompt to
    // the user.
    if (secret_collection_get_locked(collection)) {
        g_object_unref(collection);
        return nullptr;
    }
    return collection;
}

}  // namespace

// The state kept between operations. get(), set() and remove() use it while holding the store's
// mutex, which also guards the connection made on demand.
struct LibsecretSecureStore::Impl {
    std::string application;
    SecretService* service = nullptr;

    ~Impl() {
        if (service) g_object_unref(service);
    }

    // The collection to work in for one operation; null means the operation fails.
    SecretCollection* collection(GCancellable* cancellable) {
        // A failed connection leaves null here, so the next operation that needs the service tries
        // again.
        if (!service) service = connectService(cancellable);
        if (!service) return nullptr;
        return unlockedDefaultCollection(service, cancellable);
    }

    // The items of `key`; false when the search itself failed.
    bool search(SecretCollection* collection, std::string_view key, SecretSearchFlags flags, ItemList& out,
                GCancellable* cancellable) {
        Attributes attributes(application, key);
        ErrorSlot e;
        // SECRET_SEARCH_ALL asks for every match and not just one, which remove() needs to leave
        // no copy behind.
        out.items = secret_collection_search_sync(collection, schema(), attributes.table,
                                                  static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL),
                                                  cancellable, &e.error);
        // An empty list without an error is a successful search that found nothing; get() turns
        // that into absent, and an error into failed.
        return e.error == nullptr;
    }
};

// Makes no bus call: the first operation that needs the service connects.
LibsecretSecureStore::LibsecretSecureStore(std::string application, std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>()), timeout_(timeout) {
    impl_->application = std::move(application);
}

LibsecretSecureStore::~LibsecretSecureStore() = default;

LibsecretSecureStore::Availability LibsecretSecureStore::availability(std::chrono::milliseconds timeout) {
    const Deadline deadline(timeout);
    GObjectRef<SecretService> service(connectService(deadline.cancellable()));
    GObjectRef<SecretCollection> collection(
        service ? unlockedDefaultCollection(service.ptr, deadline.cancellable()) : nullptr);
    if (collection) return Availability::usable;
    return deadline.passed() ? Availability::unanswered : Availability::unusable;
}

SecureRead LibsecretSecureStore::get(std::string_view key) {
    std::lock_guard lock(mutex_);
    // An entry without a text stands for an item known to be absent. Both kinds answer before a
    // Deadline, and with it a thread, is started.
    if (auto it = known_.find(key); it != known_.end()) {
        if (it->second) return {SecureRead::Status::present, *it->second};
        return {SecureRead::Status::absent, {}};
    }
    const Deadline deadline(timeout_);
    GObjectRef<SecretCollection> collection(impl_->collection(deadline.cancellable()));
    if (!collection) return {SecureRead::Status::failed, {}};
    ItemList found;
    if (!impl_->search(collection.ptr, key, SECRET_SEARCH_LOAD_SECRETS, found, deadline.cancellable()))
        return {SecureRead::Status::failed, {}};
    if (!found.items) {
        known_.insert_or_assign(std::string(key), std::nullopt);
        return {SecureRead::Status::absent, {}};
    }
    // Only the first match is read, even if the search found several.
    auto* item = static_cast<SecretItem*>(found.items->data);
    // The item exists but its text cannot be read, so the answer is failed; absent would tell the
    // caller that there is nothing stored.
    if (secret_item_get_locked(item)) return {SecureRead::Status::failed, {}};
    SecretValue* secret = secret_item_get_secret(item);
    if (!secret) return {SecureRead::Status::failed, {}};
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret, &length);
    // The length is passed along, so a text with zero bytes in it stays whole. The copy must be
    // made before the unref below, which may free the bytes.
    SecureRead read{SecureRead::Status::present, std::string(bytes ? bytes : "", bytes ? length : 0)};
    secret_value_unref(secret);
    known_.insert_or_assign(std::string(key), read.value);
    return read;
}

bool LibsecretSecureStore::set(std::string_view key, std::string_view value) {
    std::lock_guard lock(mutex_);
    const Deadline deadline(timeout_);
    GObjectRef<SecretCollection> collection(impl_->collection(deadline.cancellable()));
    if (!collection) return false;
    Attributes attributes(impl_->application, key);
    std::string label = "Palvero " + std::string(key);
    // The size is given explicitly because the view need not end in a zero byte.
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    ErrorSlot e;
    // Replacing keeps one item per key, and a failed replace leaves the old item in place.
    SecretItem* item = secret_item_create_sync(collection.ptr, schema(), attributes.table, label.c_str(),
                                               secret, SECRET_ITEM_CREATE_REPLACE, deadline.cancellable(),
                                               &e.error);
    secret_value_unref(secret);
    if (item) g_object_unref(item);
    if (!item || e.error) return false;
    // Reached only after the service took the item, so a failed write leaves the remembered answer
    // as it was.
    known_.insert_or_assign(std::string(key), std::string(value));
    return true;
}

bool LibsecretSecureStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    const Deadline deadline(timeout_);
    GObjectRef<SecretCollection> collection(impl_->collection(deadline.cancellable()));
    if (!collection) return false;
    ItemList found;
    // Deleting needs no texts, so none are loaded. The same deadline covers this search and all
    // the deletions after it.
    if (!impl_->search(collection.ptr, key, SECRET_SEARCH_NONE, found, deadline.cancellable())) return false;
    for (GList* l = found.items; l; l = l->next) {
        ErrorSlot e;
        if (!secret_item_delete_sync(static_cast<SecretItem*>(l->data), deadline.cancellable(), &e.error) ||
            e.error) {
            known_.erase(std::string(key));  // some may be gone: ask the service next time
            return false;
        }
    }
    // An empty search result skips the loop and lands here too: removing a missing item succeeds,
    // and its absence is remembered.
    known_.insert_or_assign(std::string(key), std::nullopt);
    return true;
}

}  // namespace palvero::platform
