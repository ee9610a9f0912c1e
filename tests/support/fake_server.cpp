/*
 * Runs a small scripted HTTP/1.1 server for tests, in plain text or over TLS, and makes the
 * throw-away certificates it can use. An accept thread gives each connection a worker thread,
 * which parses a request, records it, picks a reply and sends it, looping while the connection
 * stays open. Scripts, the record, the release counter, the worker list and the open sockets share
 * one mutex, while a condition variable wakes delayed and held replies. Replies carry a fault mode
 * that the worker acts out on the wire. Shutdown depends on order: the stop flag is set first,
 * then sockets are shut down and waiters woken, and only then are threads joined.
 */
#include "support/fake_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace support {

// The endpoint comes without a leading slash: "auth/login" gives "/api/v1/auth/login", while
// "/auth/login" would give a double slash and match no script registered under the usual path.
std::string apiPath(std::string_view endpoint) {
    return "/api/v1/" + std::string(endpoint);
}

namespace {

// Sizes are compared first, because std::equal reads as many characters from b as a has and would
// run past a shorter b. The casts keep negative char values out of tolower, where they are
// undefined.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Strips white space at both ends. For a string of nothing but blanks the first erase empties it
// and the second then has an empty range to remove.
std::string trim(std::string s) {
    const auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

// A status without its own case still gets a phrase, so 418 goes out as "HTTP/1.1 418 Status" and
// the status line keeps its three parts.
const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 422:
            return "Unprocessable Entity";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

}  // namespace

// ---- Requests and replies ----

std::string HttpRequest::header(std::string_view name) const {
    // With duplicate headers the first to arrive wins. An absent header and one with an empty
    // value both give "", so use hasHeader to tell them apart.
    for (const auto& [k, v] : headers)
        if (sameName(k, name))
            return v;
    return {};
}

bool HttpRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return sameName(h.first, name); });
}

std::vector<std::string> HttpRequest::headerNames() const {
    std::vector<std::string> out;
    for (const auto& h : headers)
        out.push_back(h.first);
    return out;
}

Json HttpRequest::json() const {
    // The false turns exceptions off: a body that does not parse gives a discarded value, which
    // the caller can test with is_discarded().
    return Json::parse(body, nullptr, false);
}

HttpReply HttpReply::data(const Json& data, int status) {
    // The value is wrapped before it is dumped, so data([1,2], 201) sends {"data":[1,2]} with
    // status 201.
    Json envelope = Json::object();
    envelope["data"] = data;
    return json(envelope, status);
}

HttpReply HttpReply::json(const Json& j, int status) {
    HttpReply r;
    r.status = status;
    r.body = j.dump();
    return r;
}

HttpReply HttpReply::error(int status, const std::string& message) {
    Json e = Json::object();
    e["error"] = Json::object({{"message", message}});
    return json(e, status);
}

HttpReply HttpReply::text(int status, const std::string& body, const std::string& type) {
    HttpReply r;
    r.status = status;
    r.body = body;
    r.contentType = type;
    return r;
}

HttpReply HttpReply::html(int status, const std::string& body) {
    return text(status, body, "text/html");
}

HttpReply HttpReply::empty(int status) {
    return text(status, "", "application/json");
}

HttpReply HttpReply::hang() {
    // The reply is complete, status 200 with body {}, and only marked as held. That is why the
    // worker can send it unchanged once it is released.
    return json(Json::object()).held();
}

HttpReply HttpReply::closed() {
    HttpReply r;
    // Only the fault matters here. The worker leaves its loop before it builds a head, so status
    // and body are not sent, but the request has been recorded by then.
    r.fault = Fault::Close;
    return r;
}

HttpReply HttpReply::halfBody(const Json& j) {
    // The whole body is kept in the reply. It is cut when sent, so that the announced length can
    // still be the full one.
    HttpReply r = json(j);
    r.fault = Fault::HalfBody;
    return r;
}

HttpReply HttpReply::endless(int status, const std::string& chunk) {
    HttpReply r = text(status, chunk, "application/json");
    r.fault = Fault::Endless;
    return r;
}

HttpReply HttpReply::redirect(int status, const std::string& location) {
    HttpReply r = text(status, "", "text/plain");
    r.headers.emplace_back("Location", location);
    return r;
}

// ---- Connections ----

struct FakeServer::Connection {
    int fd = -1;
    SSL* ssl = nullptr;
    std::string buffer;  // bytes read but not yet used

    // Does the cleanup for a connection that never reached a worker, as when the server stops
    // right after accepting it. After serve() has run, both members are already reset and nothing
    // is left to do, which prevents a second close of a descriptor number that may have been
    // reused.
    ~Connection() {
        if (ssl)
            SSL_free(ssl);
        if (fd >= 0)
            ::close(fd);
    }

    // Reads more bytes into buffer; false at the end of the stream or on an error.
    bool fill() {
        // One call may bring part of a line or several requests at once. Whatever is not used
        // stays in buffer for the next line() or bytes() call.
        char chunk[16384];
        ssize_t n;
        if (ssl) {
            n = SSL_read(ssl, chunk, sizeof chunk);
        } else {
            // A signal can interrupt recv without anything being wrong with the connection, so
            // that case is retried rather than taken as the end.
            do {
                n = ::recv(fd, chunk, sizeof chunk, 0);
            } while (n < 0 && errno == EINTR);
        }
        if (n <= 0)
            return false;
        buffer.append(chunk, size_t(n));
        return true;
    }

    bool send(std::string_view data) {
        // A write may take only part of the data, so the rest is offered again until none is left.
        // Empty data succeeds without any write, which is what a reply with an empty body relies
        // on.
        while (!data.empty()) {
            ssize_t n;
            if (ssl) {
                n = SSL_write(ssl, data.data(), int(data.size()));
            } else {
                // MSG_NOSIGNAL makes a write to a closed connection return an error. Without it
                // SIGPIPE would by default end the whole test process.
                n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
            }
            if (n <= 0)
                return false;
            data.remove_prefix(size_t(n));
        }
        return true;
    }

    // One line ending in CRLF, without it.
    bool line(std::string* out) {
        for (;;) {
            const size_t end = buffer.find("\r\n");
            if (end != std::string::npos) {
                *out = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                return true;
            }
            // Without a line end in sight, reading goes on until more than 1 MiB (1 << 20 bytes)
            // is buffered, then gives up, so that a stream without CRLF cannot grow the buffer for
            // ever.
            if (buffer.size() > 1 << 20 || !fill())
                return false;
        }
    }

    // Appends to out instead of replacing it, which lets read() collect a chunked body piece by
    // piece in the same string.
    bool bytes(size_t n, std::string* out) {
        while (buffer.size() < n)
            if (!fill())
                return false;
        out->append(buffer, 0, n);
        buffer.erase(0, n);
        return true;
    }

    // Reads one request; false when the client closed the connection or sent garbage.
    bool read(HttpRequest* request) {
        std::string first;
        do {
            if (!line(&first))
                return false;
        } while (first.empty());  // tolerate stray blank lines between requests
        // The target lies between the first and the last space. For "GET /a?x=1 HTTP/1.1" these
        // are at 3 and 10, so six characters from index 4 give "/a?x=1". With no space, or only
        // one, there is no target and the request is refused.
        const size_t a = first.find(' ');
        const size_t b = first.rfind(' ');
        if (a == std::string::npos || b == a)
            return false;
        request->method = first.substr(0, a);
        request->target = first.substr(a + 1, b - a - 1);
        // Scripts and counts go by path alone, so the query is split off here: "/a?x=1" gives path
        // "/a" and query "x=1". Without "?" q is npos and substr takes the whole target.
        const size_t q = request->target.find('?');
        request->path = request->target.substr(0, q);
        request->query = q == std::string::npos ? std::string() : request->target.substr(q + 1);
        for (;;) {
            std::string h;
            if (!line(&h))
                return false;
            if (h.empty())
                break;
            const size_t colon = h.find(':');
            if (colon == std::string::npos)
                continue;
            request->headers.emplace_back(h.substr(0, colon), trim(h.substr(colon + 1)));
        }
        // Chunked coding is looked at first, so a Content-Length sent along with it is ignored.
        // With neither header the body stays empty.
        if (sameName(request->header("Transfer-Encoding"), "chunked")) {
            for (;;) {
                std::string size;
                if (!line(&size))
                    return false;
                // Chunk sizes are hexadecimal: "1a" means 26 bytes. Parsing stops at the first
                // character that is not a digit, so an extension after ";" is passed over.
                const size_t n = std::stoul(size, nullptr, 16);
                if (n == 0) {
                    // After the zero chunk come optional trailer lines and an empty line. They
                    // must be consumed, or they would be taken for the start of the next request
                    // on this connection.
                    std::string trailer;
                    do {
                        if (!line(&trailer))
                            return false;
                    } while (!trailer.empty());
                    break;
                }
                std::string crlf;
                // The two bytes after the data are the chunk's own CRLF. They go into a separate
                // string to keep them out of the body.
                if (!bytes(n, &request->body) || !bytes(2, &crlf))
                    return false;
            }
        } else if (const std::string length = request->header("Content-Length"); !length.empty()) {
            if (!bytes(std::stoul(length), &request->body))
                return false;
        }
        return true;
    }
};

// ---- Server ----

FakeServer::FakeServer() {
    start();
}

FakeServer::FakeServer(const Tls& tls) : m_tls(std::make_unique<Tls>(tls)) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls.certificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, tls.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        if (ctx)
            SSL_CTX_free(ctx);
        throw std::runtime_error("fake server: cannot load the TLS certificate or key");
    }
    // Set before start(), because the threads started there look at this pointer to decide whether
    // to do a TLS handshake.
    m_sslContext = ctx;
    start();
}

void FakeServer::start() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        throw std::runtime_error("fake server: no socket");
    int yes = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so several servers can run side by side. The
    // number chosen is read back with getsockname below.
    addr.sin_port = 0;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listen, 128) != 0) {
        ::close(m_listen);
        throw std::runtime_error("fake server: cannot listen on 127.0.0.1");
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // Started last, when the listening socket and the port are set, since the new thread uses the
    // socket at once.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

FakeServer::~FakeServer() {
    // Must come before the sockets are shut down: the threads that this wakes check the flag to
    // learn that they should end.
    m_stopping = true;
    ::shutdown(m_listen, SHUT_RDWR);
    {
        // Shutting the sockets down ends reads and writes that workers are blocked in. Taking the
        // lock after setting the flag also matters for waiters: one that saw the flag unset is
        // already waiting when the lock is free, so the notify below reaches it.
        std::lock_guard lock(m_mutex);
        for (int fd : m_openSockets)
            ::shutdown(fd, SHUT_RDWR);
    }
    m_wake.notify_all();
    // The acceptor is joined before the workers are collected, so no new worker can be added after
    // the swap.
    if (m_acceptor.joinable())
        m_acceptor.join();
    std::vector<std::thread> workers;
    {
        // The list is moved out so that the joins happen without the lock. Each worker takes the
        // same mutex on its way out, and joining while holding it would deadlock.
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread& t : workers)
        if (t.joinable())
            t.join();
    ::close(m_listen);
    if (m_sslContext)
        SSL_CTX_free(static_cast<SSL_CTX*>(m_sslContext));
}

QString FakeServer::url() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

void FakeServer::acceptLoop() {
    while (!m_stopping) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (m_stopping)
                return;
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // Head and body go out in separate writes. Without TCP_NODELAY the second could be held
        // back until the client acknowledges the first, which would slow tests down.
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        // The flag is checked again under the lock that the destructor takes for its sweep. Either
        // the socket is in the set in time to be shut down, or the stop is seen here and no worker
        // starts.
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;  // the connection closes with its owner
        m_openSockets.insert(fd);
        m_workers.emplace_back([this, connection] { serve(connection); });
    }
}

void FakeServer::serve(std::shared_ptr<Connection> c) {
    if (m_sslContext) {
        c->ssl = SSL_new(static_cast<SSL_CTX*>(m_sslContext));
        SSL_set_fd(c->ssl, c->fd);
        // The handshake runs on the worker, so a slow or refusing client does not keep others from
        // being accepted. A failure, such as a client that does not trust the certificate, ends
        // this connection only and records no request.
        if (SSL_accept(c->ssl) != 1) {
            ERR_clear_error();
            std::lock_guard lock(m_mutex);
            m_openSockets.erase(c->fd);
            SSL_free(c->ssl);
            c->ssl = nullptr;
            ::close(c->fd);
            c->fd = -1;
            return;
        }
    }
    for (;;) {
        HttpRequest request;
        if (m_stopping || !c->read(&request))
            break;
        // A held reply waits for a release after its request was recorded: a test that has
        // seen the request and then releases never misses it.
        int releasedBefore = 0;
        {
            std::lock_guard lock(m_mutex);
            m_record.push_back(request);
            releasedBefore = m_releaseGeneration;
        }
        // Runs after the request was recorded, so a responder that asks the server for a count
        // already finds its own request included.
        HttpReply reply = replyFor(request);
        // The delay comes before the fault is looked at, so it also postpones a close, a half body
        // or the start of a hold.
        if (reply.delayMs > 0 && !pause(reply.delayMs))
            break;
        if (reply.fault == HttpReply::Fault::Hang) {
            waitForRelease(releasedBefore);
            if (m_stopping)
                break;
            reply.fault = HttpReply::Fault::None;
        }
        if (reply.fault == HttpReply::Fault::Close)
            break;

        if (reply.fault == HttpReply::Fault::Endless) {
            const std::string head =
                "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                "\r\nContent-Type: " + reply.contentType + "\r\nConnection: close\r\n\r\n";
            // Raised before the first byte goes out and lowered once sending has ended, so a
            // client that has received the head finds itself counted.
            ++m_endlessSending;
            // No Content-Length is sent, so only the end of the connection ends the body. The loop
            // stops when a send fails, because the client closed or the destructor shut the socket
            // down, or when the stop flag is seen.
            if (c->send(head))
                while (!m_stopping && c->send(reply.body)) {
                }
            --m_endlessSending;
            break;
        }
        const bool half = reply.fault == HttpReply::Fault::HalfBody;
        std::string head =
            "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
        if (!reply.contentType.empty())
            head += "Content-Type: " + reply.contentType + "\r\n";
        for (const auto& [k, v] : reply.headers)
            head += k + ": " + v + "\r\n";
        // The full size is announced even for a half body: of 11 bytes the client is promised 11
        // and gets 5, then sees the connection end, which it can recognise as a truncated answer.
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        // The connection is kept for further requests unless the client asked to close it or the
        // body was cut short. After a half body, a next reply would be read as the missing rest.
        const bool close = half || sameName(request.header("Connection"), "close");
        head += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        const std::string_view body =
            half ? std::string_view(reply.body).substr(0, reply.body.size() / 2)
                 : std::string_view(reply.body);
        if (!c->send(head) || !c->send(body) || close)
            break;
    }
    if (c->ssl)
        SSL_shutdown(c->ssl);
    // Closed here, not when the thread is joined: a client must see the connection end now.
    std::lock_guard lock(m_mutex);
    // The descriptor leaves the set before it is closed, both under the lock. Otherwise its number
    // could be given to something new while still listed, and the destructor would shut down the
    // wrong socket.
    m_openSockets.erase(c->fd);
    if (c->ssl)
        SSL_free(c->ssl);
    c->ssl = nullptr;
    ::close(c->fd);
    c->fd = -1;
}

// Looks for a queued reply first, then the path's standing script, then the fallback. The path
// must match exactly, including any trailing slash.
HttpReply FakeServer::replyFor(const HttpRequest& request) {
    Responder responder;
    {
        std::lock_guard lock(m_mutex);
        auto q = m_queued.find(request.path);
        // A used-up queue stays in the map as an empty one, so it is the emptiness check that lets
        // later requests fall through to the standing script.
        if (q != m_queued.end() && !q->second.empty()) {
            HttpReply r = std::move(q->second.front());
            q->second.pop_front();
            return r;
        }
        auto s = m_scripts.find(request.path);
        // The responder is copied and called after the lock is released. It may therefore take its
        // time or call on(), queue() or count() itself without a deadlock, and a script replaced
        // meanwhile does not disturb it.
        if (s != m_scripts.end())
            responder = s->second;
        else
            responder = m_otherwise;
    }
    if (!responder) {
        Json notFound = Json::object({{"message", "Not found"}});
        return HttpReply::json(notFound, 404);
    }
    // An exception leaving a thread's function would end the process, so it becomes a 500 whose
    // message tells the test what went wrong.
    try {
        return responder(request);
    } catch (const std::exception& e) {
        return HttpReply::error(500, std::string("fake server responder failed: ") + e.what());
    }
}

bool FakeServer::pause(int ms) {
    std::unique_lock lock(m_mutex);
    // releaseHangs() notifies the same condition variable, but the predicate looks only at the
    // stop flag, so a release does not shorten a delay.
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
    return !m_stopping;
}

void FakeServer::waitForRelease(int since) {
    std::unique_lock lock(m_mutex);
    // Compares generations instead of waiting for a signal. If the request was recorded at
    // generation 3 and a release makes it 4 before this wait begins, 4 != 3 holds at once and
    // nothing is missed.
    m_wake.wait(lock, [&] { return m_stopping.load() || m_releaseGeneration != since; });
}

void FakeServer::on(const std::string& path, HttpReply reply) {
    // The explicit Responder selects the other overload. The lambda keeps its own copy of the
    // reply and hands out a fresh one per request, so a fault or delay applies each time.
    on(path, Responder([reply](const HttpRequest&) { return reply; }));
}

void FakeServer::on(const std::string& path, Responder responder) {
    std::lock_guard lock(m_mutex);
    m_scripts[path] = std::move(responder);
}

void FakeServer::queue(const std::string& path, HttpReply reply) {
    std::lock_guard lock(m_mutex);
    m_queued[path].push_back(std::move(reply));
}

void FakeServer::otherwise(Responder responder) {
    std::lock_guard lock(m_mutex);
    m_otherwise = std::move(responder);
}

void FakeServer::clearScripts() {
    std::lock_guard lock(m_mutex);
    m_scripts.clear();
    m_queued.clear();
    m_otherwise = {};
}

void FakeServer::releaseHangs() {
    {
        std::lock_guard lock(m_mutex);
        // One step frees all requests recorded so far. A held request recorded afterwards starts
        // from the new number and needs another release.
        ++m_releaseGeneration;
    }
    m_wake.notify_all();
}

std::vector<HttpRequest> FakeServer::requests() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, since workers may append to the record as soon as the lock is gone.
    return m_record;
}

std::vector<HttpRequest> FakeServer::requests(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    std::vector<HttpRequest> out;
    for (const HttpRequest& r : m_record)
        if (r.path == path)
            out.push_back(r);
    return out;
}

int FakeServer::count(const std::string& path) const {
    std::lock_guard lock(m_mutex);
    return int(std::count_if(m_record.begin(), m_record.end(),
                             [&](const HttpRequest& r) { return r.path == path; }));
}

int FakeServer::total() const {
    std::lock_guard lock(m_mutex);
    return int(m_record.size());
}

void FakeServer::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_record.clear();
}

bool FakeServer::waitForRequests(const std::string& path, int n, int timeoutMs) const {
    // The lock is taken only inside each count(), not across the wait, so workers can go on
    // recording. The count covers requests since the last clearRequests(), and more than n also
    // satisfies it.
    return QTest::qWaitFor([&] { return count(path) >= n; }, timeoutMs);
}

// ---- Certificates ----

TestCertificates makeTestCertificates(const QString& folder) {
    const QDir dir(folder);
    // Runs one openssl command inside the folder, so the bare file names below land there. Error
    // output is merged into the normal output to make the thrown message show why it failed.
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0)
            throw std::runtime_error("openssl failed: " + p.readAll().toStdString());
    };
    // Shared by both key requests. -nodes leaves the keys unencrypted, so neither openssl nor the
    // server has to ask for a passphrase.
    const QStringList ec = {
        QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
        QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The order of the steps matters: the authority's key and certificate come first, then the
    // server's key and signing request, and the last command needs all of these together with the
    // extension file.
    run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
        QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                    QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=Throw-away test CA"),
                    QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                    QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    run(QStringList{QStringLiteral("req")} + ec +
        QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                    QStringLiteral("server.csr"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=127.0.0.1")});
    QFile ext(dir.filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write server.ext");
    // Clients check the address they connect to against subjectAltName, so both the IP address and
    // localhost are listed. The common name alone would not satisfy current TLS clients.
    ext.write(
        "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
        "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
    // Closing flushes the text to disk before the next openssl process reads it.
    ext.close();
    run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
         QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
         QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
         QStringLiteral("-out"), QStringLiteral("server.pem"), QStringLiteral("-days"),
         QStringLiteral("2"), QStringLiteral("-extfile"), QStringLiteral("server.ext")});
    return {dir.filePath(QStringLiteral("ca.pem")).toStdString(),
            dir.filePath(QStringLiteral("server.pem")).toStdString(),
            dir.filePath(QStringLiteral("server.key")).toStdString()};
}

}  // namespace support
