#pragma once
// The project's fake back-office server: plain HTTP/1.1 (or HTTPS with a test certificate) on
// 127.0.0.1 and a port of its own, answering from scripted replies per path and recording
// every request (method, path, headers in arrival order, raw body).
//
// It runs on threads of its own, so a test's event loop stays free for the client. Scripts and
// the record are guarded by a lock; a Responder runs on a server thread and must only touch
// what it owns or what is safe across threads. Usable from tests and benchmarks alike.
//
//     support::FakeServer server;
//     server.on(support::apiPath("auth/login"), support::HttpReply::data({{"token", "t"}}));
//     api.setServer(server.url());

#include <QString>

#include <corvane/json.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace support {

using Json = nlohmann::ordered_json;

// "/api/v1/" followed by the endpoint.
std::string apiPath(std::string_view endpoint);

struct HttpRequest {
    std::string method;
    std::string target;                                        // as sent, with any query
    std::string path;                                          // without the query
    std::string query;                                         // after "?", or empty
    std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
    std::string body;                                          // raw bytes as sent

    // The first header of that name (case-insensitive), or "".
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // Header names in arrival order.
    std::vector<std::string> headerNames() const;
    // The body parsed as JSON keeping member order; a discarded value when it is not JSON.
    Json json() const;
};

struct HttpReply {
    enum class Fault {
        None,
        Hang,      // answers only after releaseHangs() (never when the server stops first)
        Close,     // closes the connection without answering
        HalfBody,  // sends the headers and half the body, then closes
        Endless,   // sends the headers (no length) and the body again and again until closed
    };

    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    int delayMs = 0;  // waits this long before answering (or failing)
    Fault fault = Fault::None;

    HttpReply& after(int ms) {
        delayMs = ms;
        return *this;
    }
    // Holds this reply back until releaseHangs(), then sends it.
    HttpReply& held() {
        fault = Fault::Hang;
        return *this;
    }

    // {"data": data}
    static HttpReply data(const Json& data, int status = 200);
    // The JSON text of j as the body.
    static HttpReply json(const Json& j, int status = 200);
    // {"error": {"message": message}}
    static HttpReply error(int status, const std::string& message);
    static HttpReply text(int status, const std::string& body,
                          const std::string& type = "text/plain");
    static HttpReply html(int status,
                          const std::string& body = "<html><body><h1>Error</h1></body></html>");
    static HttpReply empty(int status = 200);
    static HttpReply hang();
    static HttpReply closed();
    static HttpReply halfBody(const Json& j);
    // A body without end: chunk over and over, until the client closes the connection.
    static HttpReply endless(int status, const std::string& chunk);
    static HttpReply redirect(int status, const std::string& location);
};

using Responder = std::function<HttpReply(const HttpRequest&)>;

class FakeServer {
public:
    struct Tls {
        std::string certificateFile;  // PEM, the server's certificate
        std::string keyFile;          // PEM, its private key
    };

    // Starts listening at once on 127.0.0.1 and a free port.
    FakeServer();
    explicit FakeServer(const Tls& tls);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" (or https), without a trailing slash.
    QString url() const;

    // Every request to path (without query) gets reply, or responder's reply.
    void on(const std::string& path, HttpReply reply);
    void on(const std::string& path, Responder responder);
    // One-shot replies for path, used in order before the standing one.
    void queue(const std::string& path, HttpReply reply);
    // For paths without any script; the default answers 404 {"message": "Not found"}.
    void otherwise(Responder responder);
    // Drops every script (the record stays).
    void clearScripts();

    // Lets every held request go: each then gets its reply (hang() answers 200 {}).
    void releaseHangs();

    std::vector<HttpRequest> requests() const;
    std::vector<HttpRequest> requests(const std::string& path) const;
    int count(const std::string& path) const;
    int total() const;
    void clearRequests();
    // Processes Qt events until path has seen n requests; false on time-out.
    bool waitForRequests(const std::string& path, int n, int timeoutMs = 5000) const;
    // Endless bodies (HttpReply::endless) still being sent: a client that has let go of
    // one closes its connection, which ends the sending.
    int endlessSending() const { return m_endlessSending; }

    // The server's threads; used by the connection handling.
    struct Connection;

private:
    void start();
    void acceptLoop();
    void serve(std::shared_ptr<Connection> connection);
    HttpReply replyFor(const HttpRequest& request);
    bool pause(int ms);  // false when the server is stopping
    void waitForRelease(int since);

    std::unique_ptr<Tls> m_tls;
    void* m_sslContext = nullptr;  // SSL_CTX*
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_endlessSending{0};
    std::thread m_acceptor;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<std::string, Responder> m_scripts;
    std::map<std::string, std::deque<HttpReply>> m_queued;
    Responder m_otherwise;
    std::vector<HttpRequest> m_record;
    int m_releaseGeneration = 0;
    std::vector<std::thread> m_workers;
    std::set<int> m_openSockets;
};

// A throw-away certificate authority and a server certificate for 127.0.0.1 and localhost,
// made with the openssl program in folder. Throws std::runtime_error when openssl fails.
struct TestCertificates {
    std::string caFile;           // PEM: the CA certificate to trust
    std::string certificateFile;  // PEM: the server's certificate, signed by the CA
    std::string keyFile;          // PEM: the server's key
};
TestCertificates makeTestCertificates(const QString& folder);

}  // namespace support
