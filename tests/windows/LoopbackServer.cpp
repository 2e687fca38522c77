#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;
// Every wait loop also ends at kLifetime, so a server that is never stopped or released still ends
// by itself.
constexpr auto kLifetime = std::chrono::seconds(30);

// A TCP socket bound to 127.0.0.1 on a free port.
int boundSocket(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port. getsockname then reads back the port that was
    // chosen.
    a.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("bind");
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    // poll also reports hangups and errors as a ready state. The recv that follows then returns 0
    // or less, and the caller's loop ends.
    return ::poll(&p, 1, ms) > 0;
}

}  // namespace

LoopbackServer::LoopbackServer(std::string reply, Mode mode) : reply_(std::move(reply)), mode_(mode) {
    listenFd_ = boundSocket(port_);
    if (::listen(listenFd_, 8) != 0) throw std::runtime_error("listen");
    // The thread is started last because serve reads listenFd_ and port_, which must already be
    // set.
    thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
    // Joining before close keeps the serve thread from polling a descriptor that has already been
    // closed.
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
}

std::string LoopbackServer::URL(const std::string& pathAndQuery) const {
    return "http://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
}

std::string LoopbackServer::LastRequest() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return request_;
}

std::string LoopbackServer::Reply(const std::string& body, const std::string& status) {
    return "HTTP/1.0 " + status + "\r\nContent-Type: text/xml\r\n\r\n" + body;
}

void LoopbackServer::serve() {
    const auto end = Clock::now() + kLifetime;
    while (!stop_ && Clock::now() < end) {
        if (!readable(listenFd_, 20)) continue;
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // The count is raised before the mode check, so connections in CloseAtOnce mode are
        // counted too.
        ++connections_;
        if (mode_ != Mode::CloseAtOnce) handle(fd);
        ::close(fd);
    }
}

void LoopbackServer::handle(int fd) {
    const auto end = Clock::now() + kLifetime;
    std::string request;
    char buf[4096];
    while (!stop_ && Clock::now() < end && request.find("\r\n\r\n") == std::string::npos) {
        if (!readable(fd, 20)) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // If the peer closes or recv fails, the bytes read so far are still stored as the request.
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        request_ = request;
    }
    // In HoldThenReply mode the thread sleeps in 5 ms steps until Release, stop_ or the time
    // limit.
    if (mode_ == Mode::HoldThenReply)
        while (!stop_ && !release_ && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!sendAll(fd, reply_)) return;
    if (mode_ == Mode::ReplyThenHold) {
        // Until the client closes its end.
        while (!stop_ && Clock::now() < end) {
            if (!readable(fd, 20)) continue;
            if (::recv(fd, buf, sizeof buf, 0) <= 0) break;
        }
    }
}

bool LoopbackServer::sendAll(int fd, const std::string& data) {
    const auto end = Clock::now() + kLifetime;
    size_t sent = 0;
    while (sent < data.size() && !stop_ && Clock::now() < end) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        // MSG_NOSIGNAL turns a closed peer into an error result instead of a SIGPIPE signal.
        // MSG_DONTWAIT keeps send from blocking past the stop_ and deadline checks.
        ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    // Returns false if the server was stopped or timed out before all the data was sent.
    return sent == data.size();
}

// The port stays bound but is never listened on, so a connection to it on loopback is refused for
// as long as the object lives.
RefusingPort::RefusingPort() { fd_ = boundSocket(port_); }

RefusingPort::~RefusingPort() { ::close(fd_); }

std::string RefusingPort::URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/Updates/vizorb.xml"; }
