#pragma once
// The plain request and response that every guard and handler works on. The transport
// (http/server.*) converts Beast messages to and from these, so nothing above http/ needs a socket.
#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http/task.h"

namespace http {

// Largest request body that is read; anything beyond it is noted, not read.
inline constexpr std::size_t kBodyLimit = 16384;

// Ordered header list; names compare without regard to ASCII case, repeats are kept.
class Headers {
public:
    using Entry = std::pair<std::string, std::string>;

    // Replaces every earlier value of `name` with one value.
    void set(std::string_view name, std::string_view value);
    void add(std::string_view name, std::string_view value);
    void remove(std::string_view name);
    bool has(std::string_view name) const;
    // The first value, or empty text when there is none.
    std::string_view get(std::string_view name) const;
    std::vector<std::string_view> all(std::string_view name) const;
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

bool equalFoldAscii(std::string_view a, std::string_view b);

// Fired by the transport when the client's connection closes while a request is handled.
// Lives on the I/O thread only; not thread-safe by design.
class ClientGone {
public:
    bool fired() const { return fired_; }
    // Runs `callback` once when the client goes away (at once if it already has).
    std::size_t subscribe(std::function<void()> callback);
    void unsubscribe(std::size_t id);
    void fire();

private:
    bool fired_ = false;
    std::size_t next_ = 1;
    std::vector<std::pair<std::size_t, std::function<void()>>> callbacks_;
};

// Values attached to a request by the layers it passed (the sign-in gate attaches the session).
class Attachments {
public:
    template <class T>
    void set(T value) { values_[std::type_index(typeid(T))] = std::move(value); }
    template <class T>
    const T* get() const {
        auto it = values_.find(std::type_index(typeid(T)));
        return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
    }

private:
    std::unordered_map<std::type_index, std::any> values_;
};

struct Request {
    std::string method;
    std::string target;    // the request target as received
    std::string path;      // decoded path, without the query
    std::string rawQuery;  // the query as received, without "?"
    std::string host;      // Host header, or the authority of an absolute-form target
    Headers headers;
    std::string body;           // at most kBodyLimit bytes
    bool bodyTooLarge = false;  // more than kBodyLimit bytes were sent
    std::string remoteAddr;     // peer as host:port, IPv6 hosts in brackets
    std::shared_ptr<ClientGone> clientGone;  // null when no connection stands behind the request
    Attachments values;
};

struct Response {
    int status = 200;
    Headers headers;
    std::string body;
    bool close = false;  // close the connection after this answer
};

using Handler = std::function<Task(Request&, Response&)>;

}  // namespace http
