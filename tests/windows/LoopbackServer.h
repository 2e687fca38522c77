// A one-thread HTTP server on 127.0.0.1 for the update check's tests. It
// takes connections one after the other until it is destroyed, and stops by
// itself after 30 seconds.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class LoopbackServer {
public:
    enum class Mode {
        Reply,          // read the request, send the reply, close
        CloseAtOnce,    // close each connection as soon as it is accepted
        HoldThenReply,  // read the request, wait for Release, then reply and close
        ReplyThenHold,  // read the request, send the reply, keep the connection open
    };

    explicit LoopbackServer(std::string reply, Mode mode = Mode::Reply);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int Port() const { return port_; }
    std::string URL(const std::string& pathAndQuery = "/Updates/vizorb.xml") const;
    int Connections() const { return connections_; }
    // The last request's bytes, up to its empty line.
    std::string LastRequest() const;
    void Release() { release_ = true; }

    // An HTTP/1.0 reply with this status line and body.
    static std::string Reply(const std::string& body, const std::string& status = "200 OK");

private:
    void serve();
    void handle(int fd);
    bool sendAll(int fd, const std::string& data);

    std::string reply_;
    Mode mode_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> release_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::string request_;
    std::thread thread_;
};

// A loopback port that refuses connections: bound, never listening, kept
// while the object lives.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int Port() const { return port_; }
    std::string URL() const;

private:
    int fd_ = -1;
    int port_ = 0;
};
