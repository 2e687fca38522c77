#include "rbframework/HTTPSocket.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>

#include "rbframework/Strings.h"

namespace rb {

void InternetHeaders::AppendHeader(const std::string& name, const std::string& value) {
    headers_.emplace_back(name, value);
}

std::string InternetHeaders::Value(const std::string& name) const {
    for (const auto& [n, v] : headers_)
        if (StrEquals(n, name)) return v;
    return "";
}

namespace {

std::int32_t errorCode(QAbstractSocket::SocketError e) {
    switch (e) {
    case QAbstractSocket::HostNotFoundError:
        return HTTPSocket::kAddressInvalid;
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::NetworkError:
        return HTTPSocket::kConnectionFailed;
    case QAbstractSocket::AddressInUseError:
    case QAbstractSocket::SocketAddressNotAvailableError:
        return HTTPSocket::kAddressInUse;
    default:
        return HTTPSocket::kSetupFailed;
    }
}

// The reply split into status, headers and body. A reply that does not begin
// with a status line is all body.
struct Reply {
    std::int32_t status = 0;
    Ref<InternetHeaders> headers = New<InternetHeaders>();
    std::string body;
};

// The end of the header block (just behind its empty line), or -1.
qsizetype headerEnd(const QByteArray& data) {
    qsizetype crlf = data.indexOf("\r\n\r\n");
    qsizetype lf = data.indexOf("\n\n");
    if (crlf >= 0 && (lf < 0 || crlf < lf)) return crlf + 4;
    if (lf >= 0) return lf + 2;
    return -1;
}

Reply parseReply(const QByteArray& data) {
    Reply r;
    if (!data.startsWith("HTTP/")) {
        r.body = data.toStdString();
        return r;
    }
    qsizetype end = headerEnd(data);
    QByteArray head = end >= 0 ? data.left(end) : data;
    if (end >= 0) r.body = data.mid(end).toStdString();
    QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        if (i == 0) {
            QList<QByteArray> parts = line.split(' ');
            if (parts.size() >= 2) r.status = parts[1].toInt();
            continue;
        }
        qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        r.headers->AppendHeader(line.left(colon).trimmed().toStdString(), line.mid(colon + 1).trimmed().toStdString());
    }
    return r;
}

}  // namespace

struct HTTPSocket::Impl {
    HTTPSocket* owner = nullptr;
    QPointer<QTcpSocket> socket;
    std::string url;
    bool busy = false;
    bool connected = false;
    QByteArray data;
    // Each request has its own number; an event posted for an earlier one is dropped.
    std::uint64_t request = 0;

    // Lets go of the connection: no signal of it reaches us any more, and it
    // is closed now (abortNow, never from inside one of its own signals) or
    // when the event loop deletes it.
    void dropSocket(bool abortNow) {
        if (!socket) return;
        QTcpSocket* s = socket;
        socket = nullptr;
        QObject::disconnect(s, nullptr, nullptr, nullptr);
        if (abortNow) s->abort();
        s->deleteLater();
    }

    // Raises an event from the event loop, unless the request was aborted by then.
    void post(std::function<void(HTTPSocket&)> raise, const std::shared_ptr<Impl>& self) {
        std::weak_ptr<Impl> weak = self;
        std::uint64_t id = request;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak, id, raise = std::move(raise)] {
                auto d = weak.lock();
                if (!d || !d->owner || d->request != id || !d->busy) return;
                d->busy = false;
                // The owner stays alive while its handler runs.
                auto keep = d->owner->weak_from_this().lock();
                raise(*d->owner);
            },
            Qt::QueuedConnection);
    }

    void fail(std::int32_t code, const std::shared_ptr<Impl>& self) {
        dropSocket(false);
        post([code](HTTPSocket& s) { s.Error.Raise(code); }, self);
    }

    void complete(const std::shared_ptr<Impl>& self) {
        if (socket) data += socket->readAll();
        dropSocket(false);
        Reply r = parseReply(data);
        data.clear();
        if (r.body.size() > kMaxBody) r.body.resize(kMaxBody);
        post([url = url, r](HTTPSocket& s) { s.PageReceived.Raise(url, r.status, r.headers, r.body); }, self);
    }

    void readMore(const std::shared_ptr<Impl>& self) {
        data += socket->readAll();
        // Enough has come once the body is past its limit, or the headers
        // alone are that long.
        qsizetype end = data.startsWith("HTTP/") ? headerEnd(data) : 0;
        std::size_t body = end >= 0 ? static_cast<std::size_t>(data.size() - end) : 0;
        if (body > kMaxBody || (end < 0 && static_cast<std::size_t>(data.size()) > kMaxBody)) complete(self);
    }
};

HTTPSocket::HTTPSocket() : d_(std::make_shared<Impl>()) { d_->owner = this; }

HTTPSocket::~HTTPSocket() {
    d_->owner = nullptr;
    d_->dropSocket(true);
}

bool HTTPSocket::IsBusy() const { return d_->busy; }

void HTTPSocket::Close() {
    d_->dropSocket(true);
    d_->busy = false;
    d_->data.clear();
    ++d_->request;
}

void HTTPSocket::Get(const std::string& url) {
    Close();
    auto d = d_;
    d->url = url;
    d->busy = true;
    d->connected = false;

    QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid() || u.scheme().toLower() != QLatin1String("http") || u.host().isEmpty()) {
        d->fail(kAddressInvalid, d);
        return;
    }
    int port = u.port(80);
    if (port <= 0 || port > 65535) {
        d->fail(kInvalidPort, d);
        return;
    }
    QString host = u.host(QUrl::FullyEncoded);
    Address = host.toStdString();
    Port = port;

    QByteArray path = u.path(QUrl::FullyEncoded).toUtf8();
    if (path.isEmpty()) path = "/";
    if (u.hasQuery()) path += "?" + u.query(QUrl::FullyEncoded).toUtf8();
    QByteArray hostHeader = (host.contains(':') ? "[" + host + "]" : host).toUtf8();
    if (u.port() != -1 && port != 80) hostHeader += ":" + QByteArray::number(port);
    QByteArray request = "GET " + path + " HTTP/1.0\r\nHost: " + hostHeader +
                         "\r\nAccept: */*\r\nAccept-Language: en\r\n\r\n";

    auto* s = new QTcpSocket();
    d->socket = s;
    Impl* raw = d.get();
    QObject::connect(s, &QTcpSocket::connected, s, [raw, s, request] {
        raw->connected = true;
        s->write(request);
    });
    QObject::connect(s, &QTcpSocket::readyRead, s, [raw, d] { raw->readMore(d); });
    QObject::connect(s, &QTcpSocket::disconnected, s, [raw, d] { raw->complete(d); });
    QObject::connect(s, &QTcpSocket::errorOccurred, s, [raw, d](QAbstractSocket::SocketError e) {
        // Once connected, any end of the connection ends the reply.
        if (raw->connected) raw->complete(d);
        else raw->fail(errorCode(e), d);
    });
    s->connectToHost(host, static_cast<quint16>(port));
}

}  // namespace rb
