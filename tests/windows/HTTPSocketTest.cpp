// The HTTP client against servers on the loopback interface.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "LoopbackServer.h"
#include "WaitFor.h"
#include "rbframework/HTTPSocket.h"

namespace {

struct Page {
    std::string url;
    std::int32_t status = -1;
    rb::Ref<rb::InternetHeaders> headers;
    std::string content;
};

// A socket whose events are recorded.
struct RecordingSocket {
    rb::Ref<rb::HTTPSocket> socket = rb::New<rb::HTTPSocket>();
    int pages = 0, errors = 0;
    Page page;
    std::int32_t code = 0;

    RecordingSocket() {
        socket->PageReceived.Bind("test.PageReceived", [this](std::string url, std::int32_t status,
                                                              rb::Ref<rb::InternetHeaders> headers, std::string content) {
            ++pages;
            page = {url, status, headers, content};
        });
        socket->Error.Bind("test.Error", [this](std::int32_t c) {
            ++errors;
            code = c;
        });
    }
    bool answered() const { return pages + errors > 0; }
};

// Expects the exact bytes of the request: an HTTP/1.0 request line with the path and query passed
// through unchanged, a Host header that includes the port, the two Accept headers, and then the
// empty line that ends the request.
TEST(HTTPSocket, SendsAnHTTP10GetWithTheThreeHeaders) {
    LoopbackServer server(LoopbackServer::Reply("x"));
    RecordingSocket s;
    s.socket->Get(server.URL("/Updates/vizorb.xml?a=1&b=2"));
    // The server stores the request before it sends its reply, so once the socket has answered,
    // LastRequest already holds the full request.
    ASSERT_TRUE(WaitFor([&] { return s.answered(); }));
    EXPECT_EQ(server.LastRequest(), "GET /Updates/vizorb.xml?a=1&b=2 HTTP/1.0\r\n"
                                    "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"
                                    "Accept: */*\r\n"
                                    "Accept-Language: en\r\n\r\n");
}

TEST(HTTPSocket, PageReceivedCarriesUrlStatusHeadersAndBodyWhateverTheStatus) {
    // The 404 reply still has a body. "X-Two: a: b" shows that only the first colon splits the
    // name from the value, and the CRLF inside the body must come back unchanged.
    LoopbackServer server("HTTP/1.0 404 Not Found\r\nContent-Type: text/xml\r\nX-Two: a: b\r\n\r\n<a>\r\nbody");
    RecordingSocket s;
    const std::string url = server.URL();
    s.socket->Get(url);
    ASSERT_TRUE(WaitFor([&] { return s.answered(); }));
    ASSERT_EQ(s.pages, 1);
    EXPECT_EQ(s.errors, 0);
    EXPECT_EQ(s.page.url, url);
    EXPECT_EQ(s.page.status, 404);
    // The header was sent as "Content-Type", so this lookup only succeeds if header names match
    // without regard to case.
    EXPECT_EQ(s.page.headers->Value("content-type"), "text/xml");
    EXPECT_EQ(s.page.headers->Value("X-Two"), "a: b");
    EXPECT_EQ(s.page.headers->Count(), 2);
    EXPECT_EQ(s.page.content, "<a>\r\nbody");
    EXPECT_FALSE(s.socket->IsBusy());
}

// In CloseAtOnce mode the server sends no bytes at all. The test expects one page with status 0,
// no headers and an empty body, not an Error event.
TEST(HTTPSocket, AServerThatAcceptsAndClosesGivesAnEmptyPageNotAnError) {
    LoopbackServer server("", LoopbackServer::Mode::CloseAtOnce);
    RecordingSocket s;
    s.socket->Get(server.URL());
    ASSERT_TRUE(WaitFor([&] { return s.answered(); }));
    // Events keep running after the first answer so that a second, late event, such as an error
    // that follows the empty page, would still be counted.
    RunEventsFor(0.05);
    EXPECT_EQ(s.errors, 0);
    ASSERT_EQ(s.pages, 1);
    EXPECT_EQ(s.page.content, "");
    EXPECT_EQ(s.page.status, 0);
    EXPECT_EQ(s.page.headers->Count(), 0);
}

TEST(HTTPSocket, ABodyBeyondOneMebibyteIsCutThereWithoutWaitingForTheServer) {
    // The body is kMaxBody plus 307200 bytes. Writing a 'b' every 1000 bytes means that content
    // which was shifted or repeated would not match the prefix.
    std::string body(rb::HTTPSocket::kMaxBody + 300 * 1024, 'a');
    for (size_t i = 0; i < body.size(); i += 1000) body[i] = 'b';
    // The server keeps the connection open: the cut alone ends the reply.
    LoopbackServer server(LoopbackServer::Reply(body), LoopbackServer::Mode::ReplyThenHold);
    RecordingSocket s;
    s.socket->Get(server.URL());
    ASSERT_TRUE(WaitFor([&] { return s.answered(); }));
    ASSERT_EQ(s.pages, 1);
    EXPECT_EQ(s.page.status, 200);
    ASSERT_EQ(s.page.content.size(), rb::HTTPSocket::kMaxBody);
    EXPECT_EQ(s.page.content, body.substr(0, rb::HTTPSocket::kMaxBody));
}

// Each row fails before any HTTP exchange happens: a port that is bound but not listening, schemes
// other than http, text that is not an address, an empty host, and port 0.
TEST(HTTPSocket, ErrorCodesWhenNoConnectionIsMade) {
    RefusingPort refusing;
    struct Row {
        std::string url;
        std::int32_t code;
    } rows[] = {
        {refusing.URL(), rb::HTTPSocket::kConnectionFailed},
        {"ftp://127.0.0.1/Updates/vizorb.xml", rb::HTTPSocket::kAddressInvalid},
        {"https://127.0.0.1/Updates/vizorb.xml", rb::HTTPSocket::kAddressInvalid},
        {"not an address", rb::HTTPSocket::kAddressInvalid},
        {"http:///no-host", rb::HTTPSocket::kAddressInvalid},
        {"http://127.0.0.1:0/", rb::HTTPSocket::kInvalidPort},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        RecordingSocket s;
        // Get itself must not raise the event; the result comes later through the event loop.
        s.socket->Get(row.url);
        // Never from within Get.
        EXPECT_FALSE(s.answered());
        ASSERT_TRUE(WaitFor([&] { return s.answered(); }));
        // Events keep running after the first answer so that a duplicate Error event would show up
        // in the counts.
        RunEventsFor(0.02);
        EXPECT_EQ(s.pages, 0);
        EXPECT_EQ(s.errors, 1);
        EXPECT_EQ(s.code, row.code);
    }
}

// The test waits until the server has read the request, so that Close aborts a connection that is
// live rather than one that never started.
TEST(HTTPSocket, CloseAbortsTheRequestAndNothingIsRaisedAfterwards) {
    LoopbackServer server(LoopbackServer::Reply("late"), LoopbackServer::Mode::HoldThenReply);
    RecordingSocket s;
    s.socket->Get(server.URL());
    ASSERT_TRUE(WaitFor([&] { return !server.LastRequest().empty(); }));
    s.socket->Close();
    EXPECT_FALSE(s.socket->IsBusy());
    // Release lets the server send "late". The 0.2 seconds of events give any page that leaked
    // through time to arrive.
    server.Release();
    RunEventsFor(0.2);
    EXPECT_FALSE(s.answered());
}

// The slow server is released only after the second Get, so a page from the first request could
// still arrive if the first request were not aborted. The test expects exactly one page, with the
// content "second".
TEST(HTTPSocket, ASecondGetAbortsTheFirst) {
    LoopbackServer slow(LoopbackServer::Reply("first"), LoopbackServer::Mode::HoldThenReply);
    LoopbackServer fast(LoopbackServer::Reply("second"));
    RecordingSocket s;
    s.socket->Get(slow.URL());
    ASSERT_TRUE(WaitFor([&] { return !slow.LastRequest().empty(); }));
    s.socket->Get(fast.URL());
    slow.Release();
    ASSERT_TRUE(WaitFor([&] { return s.answered(); }));
    RunEventsFor(0.2);
    EXPECT_EQ(s.pages, 1);
    EXPECT_EQ(s.page.content, "second");
}

}  // namespace
