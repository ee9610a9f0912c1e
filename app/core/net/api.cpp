#include "core/net/api.h"

#include <QCoroFuture>
#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHttpMultiPart>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>

struct Api::Renewal {
    bool done = false;
    std::optional<QString> token;
    std::vector<std::coroutine_handle<>> waiters;
};

// Suspends until the shared renewal has finished and answers its token.
class Api::RenewalAwaiter {
public:
    explicit RenewalAwaiter(std::shared_ptr<Renewal> r) : m_r(std::move(r)) {}
    bool await_ready() const noexcept { return m_r->done; }
    void await_suspend(std::coroutine_handle<> h) { m_r->waiters.push_back(h); }
    std::optional<QString> await_resume() const { return m_r->token; }

private:
    std::shared_ptr<Renewal> m_r;
};

namespace {

struct DeleteLater {
    void operator()(QObject* o) const {
        if (o)
            o->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

// A server value as text: strings as they are, everything else in its JSON form.
QString textOf(const Json& j) {
    if (j.is_string())
        return QString::fromStdString(j.get<std::string>());
    if (j.is_null())
        return QString();
    return QString::fromStdString(j.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool isSet(const Json& obj, const char* key) {
    return obj.is_object() && obj.contains(key) && !obj[key].is_null();
}

struct Answer {
    bool answered = false;  // an HTTP status line arrived and the body was read whole
    int status = 0;
    QByteArray body;
    bool tooLarge = false;  // the body crossed the size limit and was not read on
};

// Set on a reply whose body was cut off at the size limit.
constexpr const char* kTooLargeProperty = "corvaneTooLarge";

// Stops reading the reply once its announced or received size crosses limit.
void limitSize(QNetworkReply* reply, qint64 limit) {
    auto check = [reply, limit](qint64 size) {
        if (size > limit && !reply->property(kTooLargeProperty).toBool()) {
            reply->setProperty(kTooLargeProperty, true);
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, check] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            check(length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [check](qint64 received, qint64) { check(received); });
}

// Tells an HTTP answer (of any status) from a failure to get one: no connection, a
// connection closed half-way, a time-out, a TLS failure.
Answer readAnswer(QNetworkReply* reply) {
    Answer a;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (reply->property(kTooLargeProperty).toBool()) {
        // An answer, but one whose body is not read.
        a.answered = status.isValid() && status.toInt() > 0;
        a.status = status.toInt();
        a.tooLarge = true;
        return a;
    }
    // Qt turns many statuses into errors of its own (400 is a "protocol" error, 404 a
    // "content" one); only the transport, proxy and malformed-answer errors mean no answer.
    const auto err = reply->error();
    const bool transport =
        (err > QNetworkReply::NoError && err < QNetworkReply::ContentAccessDenied) ||
        err == QNetworkReply::ProtocolUnknownError || err == QNetworkReply::ProtocolFailure;
    if (!status.isValid() || status.toInt() <= 0 || transport)
        return a;
    a.answered = true;
    a.status = status.toInt();
    a.body = reply->readAll();
    return a;
}

bool isSuccess(const Answer& a, const Json& reply) {
    return a.status >= 200 && a.status <= 299 && !isSet(reply, "error");
}

// Quotes and line breaks cannot travel inside a form-data header value.
QString headerSafe(QString s) {
    s.remove(QLatin1Char('"'));
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    s.remove(QLatin1Char('\\'));
    return s;
}

// A TLS failure: the server's certificate did not verify, or the handshake failed. The
// connection was made, so the network is there; what is wrong is the server or its address.
bool tlsFailed(const QNetworkReply* reply) {
    return reply->error() == QNetworkReply::SslHandshakeFailedError;
}

// Keeps no cookie and sends none: the server knows the till by its headers alone, and nothing
// one account's replies set may travel with the next account's requests.
class NoCookies : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// The failure of a request that got no answer.
ApiError noAnswer(bool tls, const QUrl& url) {
    if (tls)
        return ApiError(QString::fromLatin1(Api::kCertificateNotVerified).arg(url.host()));
    return ApiError(QString::fromLatin1(Api::kNoConnection), true);
}

// The certificate authorities to trust when SSL_CERT_FILE (the variable OpenSSL's own programs
// read) names a PEM file: the system's and the file's. A shop's own server, or one on this
// machine, is then reached without a change to the system's trust store. Nothing when the
// variable is not set or names no certificate: the system's alone, looked up as needed.
std::optional<QList<QSslCertificate>> readAuthorities(const QString& file) {
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(file, QSsl::Pem);
    if (extra.isEmpty())
        return std::nullopt;
    return QSslConfiguration::systemCaCertificates() + extra;
}

// Parsing the system's roots and a bundle takes a good part of a second on a slow machine:
// done once per run and file, on a worker, started by the first client and awaited by its first
// request.
std::optional<Api::Authorities> authoritiesOfEnvironment() {
    const QString file = qEnvironmentVariable("SSL_CERT_FILE");
    if (file.isEmpty())
        return std::nullopt;
    // Clients are made on the UI thread only; one read per file named.
    static QHash<QString, Api::Authorities> reads;
    auto found = reads.find(file);
    if (found == reads.end())
        found = reads.insert(file, QtConcurrent::run(readAuthorities, file));
    return *found;
}

}  // namespace

Api::Api(QString server, std::optional<QString> token, std::optional<QString> warehouse,
         std::optional<QString> deviceId, RenewToken onRenewToken)
    : m_server(std::move(server)),
      m_token(std::move(token)),
      m_warehouse(std::move(warehouse)),
      m_deviceId(std::move(deviceId)),
      m_onRenewToken(std::move(onRenewToken)),
      m_pendingAuthorities(authoritiesOfEnvironment()),
      m_network(std::make_unique<QNetworkAccessManager>()) {
    // Each request carries its own time limit.
    m_network->setTransferTimeout(0);
    m_network->setCookieJar(new NoCookies);
}

Api::~Api() = default;

void Api::setCaCertificates(QList<QSslCertificate> certificates) {
    m_caCertificates = std::move(certificates);
    m_pendingAuthorities.reset();
}

QCoro::Task<void> Api::awaitAuthorities() {
    if (!m_pendingAuthorities)
        co_return;
    const Authorities pending = *m_pendingAuthorities;
    std::optional<QList<QSslCertificate>> read = co_await pending;
    // A list that a test set meanwhile stays.
    if (m_pendingAuthorities) {
        m_pendingAuthorities.reset();
        m_caCertificates = std::move(read);
    }
}

int Api::renewalWaiters() const {
    return m_renewing ? int(m_renewing->waiters.size()) : 0;
}

QString Api::url(const QString& path) const {
    QString base = m_server;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QLatin1String(kBasePath) + path;
}

std::vector<std::pair<QByteArray, QByteArray>> Api::headers() const {
    std::vector<std::pair<QByteArray, QByteArray>> h;
    h.emplace_back("Accept", "application/json");
    h.emplace_back("Content-Type", "application/json");
    if (m_token)
        h.emplace_back("Authorization", "Bearer " + m_token->toUtf8());
    if (m_warehouse)
        h.emplace_back("X-Warehouse-Id", m_warehouse->toUtf8());
    if (m_deviceId)
        h.emplace_back("X-Device-Id", m_deviceId->toUtf8());
    return h;
}

void Api::prepare(QNetworkRequest& request) const {
    // A redirect is an answer like any other: following it could carry the bearer token to
    // another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    if (m_caCertificates) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(*m_caCertificates);
        request.setSslConfiguration(ssl);
    }
}

namespace {

// A body of nothing but blanks carries no reply at all; it reads as an empty object.
bool isBlank(const QByteArray& body) {
    return std::all_of(body.begin(), body.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

Api::Envelope envelopeWithin(const QByteArray& body, jsonread::Limits limits) {
    Api::Envelope out;
    if (isBlank(body))
        return out;
    jsonread::Result read = jsonread::read(body.constData(), std::size_t(body.size()), limits);
    if (read.status == jsonread::Status::OverLimit) {
        out.readable = false;
    } else if (read.status != jsonread::Status::Ok) {
        out.json = false;
    } else if (read.value.is_object()) {
        out.value = std::move(read.value);
    }
    return out;
}

}  // namespace

Json Api::envelope(const QByteArray& body) {
    return envelopeWithin(body, jsonread::Limits{}).value;
}

QCoro::Task<Api::Envelope> Api::readEnvelope(QByteArray body, jsonread::Limits limits) {
    if (body.size() <= kInlineReplyBytes)
        co_return envelopeWithin(body, limits);
    // The worker hands the document over in a shared box, so that taking it out here copies
    // nothing: a future's result is copied out of it, and a hundred thousand records take the
    // UI thread far longer than a frame to copy and to free.
    auto read = [](QByteArray text, jsonread::Limits within) {
        return std::make_shared<Envelope>(envelopeWithin(text, within));
    };
    std::shared_ptr<Envelope> box = co_await QtConcurrent::run(read, std::move(body), limits);
    co_return std::move(*box);
}

ApiError Api::unreadableReply(int status) {
    return ApiError(errorMessage(Json::object(), status), status >= 500);
}

QString Api::errorMessage(const Json& reply, int status) {
    if (reply.contains("error") && reply["error"].is_object() && isSet(reply["error"], "message")) {
        const Json& error = reply["error"];
        if (error.contains("details") && error["details"].is_object() &&
            !error["details"].empty()) {
            const Json& first = error["details"].begin().value();
            if (first.is_array() && !first.empty())
                return textOf(first.front());
        }
        return textOf(error["message"]);
    }
    if (isSet(reply, "message"))
        return textOf(reply["message"]);
    return QStringLiteral("Something went wrong (%1).").arg(status);
}

Json Api::resultOf(Json reply) {
    if (reply.contains("data") && reply["data"].is_object())
        return std::move(reply["data"]);
    return reply;
}

void Api::checkEnvelope(const Json& envelope, int status) {
    if (isSet(envelope, "error"))
        throw ApiError(errorMessage(envelope, status));
}

QCoro::Task<Json> Api::doPost(QString path, Json body, bool repeat, QObject* owner) {
    const RawReply raw = co_await doExchange(std::move(path), std::move(body), repeat, owner);
    Envelope reply = co_await readEnvelope(raw.body, m_replyLimits.json);
    // A page that is not JSON (a proxy's or a sign-in portal's) came from something other
    // than the server: nothing says the request reached it.
    if (!reply.readable || !reply.json)
        throw unreadableReply(raw.status);
    checkEnvelope(reply.value, raw.status);
    co_return resultOf(std::move(reply.value));
}

namespace {
std::atomic<int> g_exchangesRunning{0};
// Counts one exchange from its start to its end, however it ends.
struct Running {
    Running() { ++g_exchangesRunning; }
    ~Running() { --g_exchangesRunning; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};
}  // namespace

int Api::exchangesRunning() {
    return g_exchangesRunning;
}

QCoro::Task<Api::RawReply> Api::doExchange(QString path, Json body, bool repeat, QObject* owner) {
    const Running running;
    const bool owned = owner != nullptr;
    const QPointer<QObject> alive(owner);
    co_await awaitAuthorities();
    QNetworkRequest request{QUrl(url(path))};
    prepare(request);
    for (const auto& [name, value] : headers())
        request.setRawHeader(name, value);
    const QByteArray payload =
        QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));

    // An owner gone before the request is sent gets nothing sent.
    if (owned && !alive)
        throw noAnswer(false, request.url());
    ReplyPtr reply(m_network->post(request, payload));
    QTimer::singleShot(m_timeouts.postMs, reply.get(), &QNetworkReply::abort);
    // Queued: the reply's end resumes this task from the event loop, never from inside the
    // owner's destructor.
    if (owned)
        QObject::connect(alive.data(), &QObject::destroyed, reply.get(), &QNetworkReply::abort,
                         Qt::QueuedConnection);
    limitSize(reply.get(), m_replyLimits.bytes);
    co_await reply.get();
    Answer answer = readAnswer(reply.get());
    const bool tls = tlsFailed(reply.get());
    reply.reset();
    if (!answer.answered)
        throw noAnswer(tls, request.url());
    if (answer.status >= 200 && answer.status <= 299) {
        if (answer.tooLarge)
            throw unreadableReply(answer.status);
        RawReply raw;
        raw.status = answer.status;
        raw.body = std::move(answer.body);
        co_return raw;
    }

    // An error reply that cannot be read gets the generic status message.
    Json error = Json::object();
    if (!answer.tooLarge)
        error = (co_await readEnvelope(std::move(answer.body), m_replyLimits.json)).value;
    const QString message = errorMessage(error, answer.status);
    if (answer.status >= 500)
        throw ApiError(message, true);
    if (answer.status == 401 && !path.startsWith(QLatin1String("auth/"))) {
        if (!repeat && m_token) {
            const std::optional<QString> renewed = co_await refreshOnce();
            if (renewed && owned && !alive)
                throw noAnswer(false, request.url());
            if (renewed)
                co_return co_await doExchange(path, body, true, alive.data());
        }
        throw ApiError(QString::fromLatin1(kExpired), false, true);
    }
    throw ApiError(message);
}

QCoro::Task<std::optional<QString>> Api::refreshOnce() {
    std::shared_ptr<Renewal> renewal = m_renewing;
    if (!renewal) {
        renewal = std::make_shared<Renewal>();
        m_renewing = renewal;
        // Runs until its first wait; without a renewal operation it is done at once.
        runRenewal(renewal);
    }
    co_return co_await RenewalAwaiter(renewal);
}

QCoro::Task<void> Api::runRenewal(std::shared_ptr<Renewal> renewal) {
    std::optional<QString> token;
    try {
        if (m_onRenewToken)
            token = co_await m_onRenewToken();
    } catch (...) {
        token.reset();
    }
    if (token && token->isEmpty())
        token.reset();
    if (token)
        m_token = token;
    renewal->token = token;
    renewal->done = true;
    // Cleared before any waiter resumes, so a 401 after this starts a new renewal.
    if (m_renewing == renewal)
        m_renewing.reset();
    const std::vector<std::coroutine_handle<>> waiters = std::move(renewal->waiters);
    renewal->waiters.clear();
    for (std::coroutine_handle<> h : waiters)
        h.resume();
}

QCoro::Task<bool> Api::doPing() {
    try {
        QString base = m_server;
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        co_await awaitAuthorities();
        QNetworkRequest request{QUrl(base + QLatin1String("/api/v1/app"))};
        prepare(request);
        request.setRawHeader("Accept", "application/json");
        ReplyPtr reply(m_network->get(request));
        QTimer::singleShot(m_timeouts.pingMs, reply.get(), &QNetworkReply::abort);
        limitSize(reply.get(), m_replyLimits.bytes);
        co_await reply.get();
        co_return readAnswer(reply.get()).answered;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<Json> Api::doUpload(QString filePath, Json fields) {
    auto* file = new QFile(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        delete file;
        throw ApiError(QStringLiteral("The file could not be read."));
    }
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    file->setParent(multi);
    if (fields.is_object()) {
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"")
                               .arg(headerSafe(QString::fromStdString(it.key()))));
            part.setBody(textOf(it.value()).toUtf8());
            multi->append(part);
        }
    }
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentTypeHeader,
                       QStringLiteral("application/octet-stream"));
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"image\"; filename=\"%1\"")
                           .arg(headerSafe(QFileInfo(filePath).fileName())));
    filePart.setBodyDevice(file);
    multi->append(filePart);

    co_await awaitAuthorities();
    QNetworkRequest request{QUrl(url(QStringLiteral("upload-file")))};
    prepare(request);
    for (const auto& [name, value] : headers())
        if (name != "Content-Type")
            request.setRawHeader(name, value);
    // Once the answer has begun, a transfer that stalls this long still ends the call.
    request.setTransferTimeout(m_timeouts.uploadMs);

    ReplyPtr reply(m_network->post(request, multi));
    multi->setParent(reply.get());
    auto* firstByte = new QTimer(reply.get());
    firstByte->setSingleShot(true);
    QObject::connect(firstByte, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, firstByte, &QTimer::stop);
    firstByte->start(m_timeouts.uploadMs);
    limitSize(reply.get(), m_replyLimits.bytes);
    co_await reply.get();
    Answer answer = readAnswer(reply.get());
    const bool tls = tlsFailed(reply.get());
    reply.reset();
    if (!answer.answered)
        throw noAnswer(tls, request.url());

    // A reply that cannot be read fails as one without a message.
    Envelope read;
    if (!answer.tooLarge)
        read = co_await readEnvelope(std::move(answer.body), m_replyLimits.json);
    if (answer.tooLarge || !read.readable || !read.json)
        throw ApiError(QString::fromLatin1(kUploadFailed));
    Json reply_ = std::move(read.value);
    if (isSuccess(answer, reply_))
        co_return resultOf(std::move(reply_));
    QString message;
    if (reply_.contains("error") && reply_["error"].is_object()) {
        if (isSet(reply_["error"], "message"))
            message = textOf(reply_["error"]["message"]);
    } else if (isSet(reply_, "message")) {
        message = textOf(reply_["message"]);
    }
    if (message.isNull())
        message = QString::fromLatin1(kUploadFailed);
    throw ApiError(message);
}
