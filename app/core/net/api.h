#pragma once
// The till's one client of the back-office server: JSON POSTs under /api/v1/, the reply
// envelope, the shared token renewal on 401, the reachability check and the file upload.

#include <QCoroTask>
#include <QFuture>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include "core/net/json_reader.h"

#include <corvane/json.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QNetworkReply;
class QNetworkRequest;

using Json = nlohmann::ordered_json;

// The failure of every server call.
class ApiError : public std::exception {
public:
    ApiError(QString message, bool offline = false, bool expired = false)
        : m_message(std::move(message)),
          m_offline(offline),
          m_expired(expired),
          m_what(m_message.toStdString()) {}

    // Text for the user.
    const QString& message() const { return m_message; }
    // No connection, a time-out, or (for JSON requests) a server failure of status 500 or above;
    // never a certificate that did not verify.
    bool offline() const { return m_offline; }
    // The sign-in has expired and could not be renewed.
    bool expired() const { return m_expired; }
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    bool m_offline;
    bool m_expired;
    std::string m_what;
};

class Api {
public:
    // Certificate authorities read on a worker: nothing when the file held none.
    using Authorities = QFuture<std::optional<QList<QSslCertificate>>>;

    // The vendor's server, used when nothing else is known.
    static constexpr const char* kDefaultServer = "https://app.corvane.example";
    static constexpr const char* kBasePath = "/api/v1/";

    // Time limits in milliseconds.
    static constexpr int kPostTimeoutMs = 60'000;    // a JSON request, sending and whole answer
    static constexpr int kPingTimeoutMs = 8'000;     // the reachability check
    static constexpr int kUploadTimeoutMs = 90'000;  // until an upload's answer begins
    struct Timeouts {
        int postMs = kPostTimeoutMs;
        int pingMs = kPingTimeoutMs;
        int uploadMs = kUploadTimeoutMs;
    };

    static constexpr const char* kNoConnection = "No connection to Corvane.";
    static constexpr const char* kExpired =
        "Your sign-in has expired. Sign in again to keep syncing (sales waiting on this device "
        "are kept).";
    static constexpr const char* kUploadFailed = "Upload failed.";
    // A certificate that does not verify, or a failed TLS handshake; %1 is the server's host.
    // Not offline: the network works, the server (or its address) is what is wrong.
    static constexpr const char* kCertificateNotVerified =
        "The server's certificate could not be verified for %1. Check the server address and "
        "this computer's date and time.";

    // What a reply may be: its size (reading stops once it is crossed) and its nesting and
    // width as JSON. A reply beyond them is refused as one the client cannot read.
    struct ReplyLimits {
        qint64 bytes = qint64(jsonread::kMaxReplyBytes);
        jsonread::Limits json{};
    };
    // A reply larger than this is read on a worker thread, so that reading it never holds the
    // UI thread for longer than a frame.
    static constexpr qsizetype kInlineReplyBytes = 256 * 1024;
    // The failure of a reply with that status that the client cannot read: the generic status
    // message, offline for a server failure (500 and above).
    static ApiError unreadableReply(int status);

    // Yields a new bearer token, or nothing when the sign-in cannot be renewed. Must not throw.
    using RenewToken = std::function<QCoro::Task<std::optional<QString>>()>;

    explicit Api(QString server = QString::fromLatin1(kDefaultServer),
                 std::optional<QString> token = std::nullopt,
                 std::optional<QString> warehouse = std::nullopt,
                 std::optional<QString> deviceId = std::nullopt, RenewToken onRenewToken = {});
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    const QString& server() const { return m_server; }
    const std::optional<QString>& token() const { return m_token; }
    const std::optional<QString>& warehouse() const { return m_warehouse; }
    const std::optional<QString>& deviceId() const { return m_deviceId; }
    void setServer(const QString& server) { m_server = server; }
    void setToken(const std::optional<QString>& token) { m_token = token; }
    void setWarehouse(const std::optional<QString>& warehouse) { m_warehouse = warehouse; }
    void setDeviceId(const std::optional<QString>& deviceId) { m_deviceId = deviceId; }
    void setOnRenewToken(RenewToken renew) { m_onRenewToken = std::move(renew); }
    bool renewing() const { return m_renewing != nullptr; }
    // Requests waiting on the renewal that runs now.
    int renewalWaiters() const;

    // Tests shorten the limits; a trusted CA list replaces the system's for this client.
    void setTimeouts(Timeouts t) { m_timeouts = t; }
    const Timeouts& timeouts() const { return m_timeouts; }
    // Tests lower the limits.
    void setReplyLimits(ReplyLimits limits) { m_replyLimits = limits; }
    const ReplyLimits& replyLimits() const { return m_replyLimits; }
    void setCaCertificates(QList<QSslCertificate> certificates);

    // POSTs body (an empty object when null) as JSON to <server>/api/v1/<path>. Yields the
    // reply's data member when it is an object, else the whole reply. Throws ApiError only.
    QCoro::Task<Json> post(const QString& path, const Json& body = Json::object(),
                           bool repeat = false) {
        return doPost(path, body.is_null() ? Json::object() : body, repeat, nullptr);
    }
    // POSTs like post for a request whose answer only owner reads (a page that asked for it;
    // alive at the call):
    // once owner is destroyed the request is given up at the next turn of the event loop and
    // ends in ApiError, so that the task awaiting it ends with its owner instead of holding
    // what it captured until an answer that may never come.
    QCoro::Task<Json> postFor(QObject* owner, const QString& path,
                              const Json& body = Json::object()) {
        return doPost(path, body.is_null() ? Json::object() : body, false, owner);
    }
    // A successful answer as it came: its status and its body, unread.
    struct RawReply {
        int status = 0;
        QByteArray body;
    };
    // POSTs like post but hands back a successful (2xx) answer unread, for replies too large
    // to hold as one document. The caller reads the body and checks it with checkEnvelope,
    // as post does. Throws ApiError only.
    QCoro::Task<RawReply> postRaw(const QString& path, const Json& body = Json::object()) {
        return doExchange(path, body.is_null() ? Json::object() : body, false, nullptr);
    }
    // Throws the ApiError that post throws for a successful answer whose envelope carries an
    // error.
    static void checkEnvelope(const Json& envelope, int status);
    // A successful envelope's result: its data member when that is an object, else all of it.
    static Json resultOf(Json envelope);
    // True when the server gives any HTTP answer within the ping limit. Never throws.
    QCoro::Task<bool> ping() { return doPing(); }
    // A multipart upload of one file (part "image") with text fields to upload-file; no token
    // renewal. Throws ApiError only.
    QCoro::Task<Json> upload(const QString& filePath, const Json& fields = Json::object()) {
        return doUpload(filePath, fields);
    }

    // The requests of every client that have not ended yet (tests wait for none).
    static int exchangesRunning();

    // The request headers, in the order they are sent.
    std::vector<std::pair<QByteArray, QByteArray>> headers() const;
    // <server without trailing slashes>/api/v1/<path>
    QString url(const QString& path) const;

    // Reads a reply body as the envelope: an object, or an empty object (also for a body
    // beyond the default limits or not JSON at all).
    static Json envelope(const QByteArray& body);
    // A reply body as read within limits.
    struct Envelope {
        Json value = Json::object();  // the object; empty for anything else
        bool readable = true;         // false: the body breaks the limits
        bool json = true;             // false: the body is neither blank nor JSON text
    };
    // Reads within limits, on a worker thread when the body is large.
    static QCoro::Task<Envelope> readEnvelope(QByteArray body, jsonread::Limits limits);
    // The error message of an error reply (error.details, error.message, message, or the
    // generic status sentence).
    static QString errorMessage(const Json& reply, int status);

private:
    struct Renewal;
    class RenewalAwaiter;

    QCoro::Task<Json> doPost(QString path, Json body, bool repeat, QObject* owner);
    // The request of post and postRaw: a 2xx answer comes back, every other ends in ApiError
    // (with the token renewed once on a 401).
    QCoro::Task<RawReply> doExchange(QString path, Json body, bool repeat, QObject* owner);
    QCoro::Task<bool> doPing();
    QCoro::Task<Json> doUpload(QString filePath, Json fields);
    // The shared renewal: every 401 that arrives while one runs waits on that one.
    QCoro::Task<std::optional<QString>> refreshOnce();
    QCoro::Task<void> runRenewal(std::shared_ptr<Renewal> renewal);
    void prepare(QNetworkRequest& request) const;
    // Takes the authorities of the environment once they are read (at once after the first).
    QCoro::Task<void> awaitAuthorities();

    QString m_server;
    std::optional<QString> m_token;
    std::optional<QString> m_warehouse;
    std::optional<QString> m_deviceId;
    RenewToken m_onRenewToken;
    std::shared_ptr<Renewal> m_renewing;
    Timeouts m_timeouts;
    ReplyLimits m_replyLimits;
    std::optional<QList<QSslCertificate>> m_caCertificates;
    std::optional<Authorities> m_pendingAuthorities;
    std::unique_ptr<QNetworkAccessManager> m_network;
};
