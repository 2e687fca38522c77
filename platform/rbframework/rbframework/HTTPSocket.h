// The HTTP client: one asynchronous HTTP/1.0 GET at a time over a TCP
// connection, answered through two events.
//
// The request carries the headers Host, Accept "*/*" and Accept-Language "en".
// Once the connection is made, PageReceived (url, status, headers, content)
// is raised when the connection ends, normally because the server closes
// it: whatever the status, and with the body as far as it arrived ("" when
// nothing came). A reply that does not begin with a status line is all body,
// with status 0 and no headers.
// A body larger than 1 MiB is cut there and the connection closed.
// When no connection could be made, Error (code) is raised instead, with
// one of these codes:
//
//   100  the socket could not be set up (no resources, not permitted, ...)
//   102  the connection was refused, reset or timed out before it was made,
//        or the network is unreachable
//   103  the address is not an http address with a host name, or the host
//        name could not be resolved
//   105  the local address is already in use
//   107  the port of the address is not a valid port
//
// Exactly one of the two events is raised per request, later, from the event
// loop; never from within Get. Close aborts the request under way: nothing
// of it is raised afterwards. An owner whose handlers must not run any more
// (a closed window) closes its socket.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rbframework/Event.h"
#include "rbframework/Object.h"

namespace rb {

// The headers of a reply, in the order they came.
class InternetHeaders : public Object {
public:
    void AppendHeader(const std::string& name, const std::string& value);
    // The value of the first header of this name (letter case ignored); "" when none.
    std::string Value(const std::string& name) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(headers_.size()); }

private:
    std::vector<std::pair<std::string, std::string>> headers_;
};

class HTTPSocket : public Object {
public:
    enum ErrorCode : std::int32_t {
        kSetupFailed = 100,
        kConnectionFailed = 102,
        kAddressInvalid = 103,
        kAddressInUse = 105,
        kInvalidPort = 107,
    };
    // The longest body that PageReceived hands on.
    static constexpr std::size_t kMaxBody = 1024 * 1024;

    HTTPSocket();
    ~HTTPSocket() override;

    // Starts a GET of an http URL and returns at once. A request still
    // under way is aborted first (nothing of it is raised).
    void Get(const std::string& url);
    // Aborts the request under way, if any.
    void Close();
    // True from Get until the request has been answered or aborted.
    bool IsBusy() const;

    // The host and port of the last request (set by Get); Yield is kept for
    // the owner's properties and changes nothing here.
    std::string Address;
    std::int32_t Port = 0;
    bool Yield = false;

    Event<std::string, std::int32_t, Ref<InternetHeaders>, std::string> PageReceived;
    Event<std::int32_t> Error;

    struct Impl;

private:
    std::shared_ptr<Impl> d_;
};

}  // namespace rb
