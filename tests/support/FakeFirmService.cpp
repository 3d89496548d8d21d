/*
 * Runs an HTTP server on the loopback interface that answers from a script and records what it was
 * asked. Each request ends up in Private::handle(), which records it, lets choose() pick an
 * answer, waits out any delay and gate, and then fills in the response. Worker threads and test
 * threads share the routes, records and in-flight ports under one mutex, so a script can change
 * while requests run. The constructor returns only once the server is listening, and the
 * destructor wakes waiting handlers and joins the listener before the state they use is freed.
 */
#include "support/FakeFirmService.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#ifdef __linux__
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace varnel::test {

void AnswerGate::open()
{
    {
        std::lock_guard lock(m_mutex);
        m_isOpen = true;
    }
    // Notifies after the lock is released, so a woken thread does not run straight into a held
    // mutex.
    m_opened.notify_all();
}

bool AnswerGate::isOpen() const
{
    std::lock_guard lock(m_mutex);
    return m_isOpen;
}

// Returns when the gate opens or when stop() says so. Nothing signals the gate when stop()
// changes, so it is polled about every 10 ms.
void AnswerGate::waitUntilOpen(const std::function<bool()> &stop) const
{
    std::unique_lock lock(m_mutex);
    while (!m_isOpen) {
        // stop() runs without this lock because it may take another one, as the service's callback
        // does. An opening in between is not missed, since wait_for() tests the flag before it
        // sleeps.
        lock.unlock();
        if (stop())
            return;
        lock.lock();
        m_opened.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_isOpen; });
    }
}

namespace {

// Changes ASCII letters only and ignores the locale, so routes scripted as "get" match the method
// "GET".
std::string upper(std::string text)
{
    for (char &c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Gives access to the listening socket, which httplib keeps to itself.
class ListeningServer : public httplib::Server
{
public:
    // The constructor needs the socket to raise its listen backlog.
    int listeningSocket() const { return svr_sock_; }
};

// httplib reports the connection's endpoints as if they were request headers.
HttpHeaders clientHeaders(const httplib::Request &req)
{
    const std::pair<std::string, std::string> added[] = {
        {"REMOTE_ADDR", req.remote_addr},
        {"REMOTE_PORT", std::to_string(req.remote_port)},
        {"LOCAL_ADDR", req.local_addr},
        {"LOCAL_PORT", std::to_string(req.local_port)},
    };
    // Each added entry is dropped only once. If a client itself sends REMOTE_ADDR with the very
    // same value, one copy is removed and the other stays in the record.
    bool dropped[std::size(added)] = {};
    HttpHeaders headers;
    headers.reserve(req.headers.size());
    for (const auto &[name, value] : req.headers) {
        bool skip = false;
        for (std::size_t i = 0; i < std::size(added); ++i) {
            if (!dropped[i] && name == added[i].first && value == added[i].second) {
                dropped[i] = true;
                skip = true;
                break;
            }
        }
        if (!skip)
            headers.emplace_back(name, value);
    }
    return headers;
}

// Builds the JSON by hand: quotes and backslashes get a backslash, so a"b becomes a\"b, and
// control characters, which JSON strings may not hold raw, become spaces.
ScriptedAnswer internalError(std::string_view what)
{
    std::string body = R"({"detail":"substitute service handler failed: )";
    for (char c : what) {
        if (c == '"' || c == '\\')
            body += '\\';
        // The cast matters where char is signed: bytes of UTF-8 text would be negative there and
        // be taken for control characters.
        body += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    }
    body += "\"}";
    return ScriptedAnswer::json(500, std::move(body));
}

// HTTP allows no body with 1xx, 204 and 304 responses.
bool mayCarryBody(int status)
{
    return status >= 200 && status != 204 && status != 304;
}

// httplib labels every untyped body "text/plain"; this marker asks the post-routing step to undo that.
constexpr const char *untypedMarker = "X-Fake-Firm-Service-Untyped";

bool announcesBody(const httplib::Request &req)
{
    return req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
}

} // namespace

// If a header was sent more than once, the first one recorded wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto &[key, value] : headers) {
        if (headerNameEquals(key, name))
            return value;
    }
    return std::nullopt;
}

// Everything the server's threads work on. The mutex guards the members declared after it;
// basePath and port are set before the listener starts and then only read, so they need no lock.
struct FakeFirmService::Private
{
    struct Route
    {
        std::vector<ScriptedAnswer> sequence;  // empty when handler is set
        // Index of the next answer; it stops at the sequence's size once all have been given.
        std::size_t next = 0;
        Handler handler;
    };
    using Key = std::pair<std::string, std::string>;  // method, path below the base

    std::string basePath;
    ListeningServer server;
    std::thread listener;
    // Lets the constructor tell a listener that gave up from one that has not started yet.
    std::atomic<bool> listenerDone{false};
    int port = -1;

    std::mutex mutex;
    // Signalled on shutdown, to cut scripted delays short.
    std::condition_variable wake;
    bool stopping = false;
    std::map<Key, Route> exact;
    std::map<Key, Handler> prefixes;
    ScriptedAnswer fallback = ScriptedAnswer::json(404, R"({"detail":"not found"})");
    std::vector<RecordedRequest> records;
    std::multiset<int> inFlightPorts;  // client port of each request inside a handler
    std::size_t peakInFlight = 0;

    RecordedRequest record(const httplib::Request &req) const
    {
        RecordedRequest r;
        r.method = req.method;
        // httplib decodes `path`; the target is what actually came over the wire.
        const auto question = req.target.find('?');
        // With base "/api/v1", the target "/api/v1/cases?page=2" gives rawPath "/api/v1/cases",
        // query "page=2" and path "/cases". Without a question mark the whole target is the path.
        r.rawPath = req.target.substr(0, question);
        if (question != std::string::npos)
            r.query = req.target.substr(question + 1);
        // A request outside the base and one for exactly the base both get an empty path here, so
        // handle() asks belowBase() again to tell them apart.
        r.path = belowBase(r.rawPath).value_or(std::string());
        r.headers = clientHeaders(req);
        r.body = req.body;
        return r;
    }

    std::optional<std::string> belowBase(const std::string &rawPath) const
    {
        if (rawPath.compare(0, basePath.size(), basePath) != 0)
            return std::nullopt;
        if (rawPath.size() > basePath.size() && rawPath[basePath.size()] != '/')
            return std::nullopt;  // "/api/v1x" is not below "/api/v1"
        return rawPath.substr(basePath.size());
    }

    // Picks the answer under the lock; computed answers run outside it so they may query the service.
    ScriptedAnswer choose(const RecordedRequest &r, bool underBase)
    {
        // A copy, so that it can still be called after the lock is released, even if the route is
        // replaced meanwhile.
        Handler handler;
        {
            std::lock_guard lock(mutex);
            if (!underBase)
                return fallback;
            // An exact route beats every prefix, however long.
            const auto it = exact.find({r.method, r.path});
            if (it != exact.end()) {
                Route &route = it->second;
                if (route.handler) {
                    handler = route.handler;
                } else {
                    // The last answer repeats: a sequence of two gives the first, the second, and
                    // then the second again. answerSequence() refuses empty lists, so the
                    // subtraction cannot wrap around.
                    const std::size_t index = std::min(route.next, route.sequence.size() - 1);
                    if (route.next < route.sequence.size())
                        ++route.next;
                    return route.sequence[index];
                }
            } else {
                std::size_t bestLength = 0;
                // The longest matching prefix wins. Testing for a missing handler first lets even
                // an empty prefix, of length 0, match.
                for (const auto &[key, candidate] : prefixes) {
                    if (key.first == r.method && r.path.starts_with(key.second)
                        && (!handler || key.second.size() > bestLength)) {
                        handler = candidate;
                        bestLength = key.second.size();
                    }
                }
                if (!handler)
                    return fallback;
            }
        }
        try {
            return handler(r);
        } catch (const std::exception &e) {
            // A handler's exception becomes a 500 answer carrying its message, so it does not
            // leave the request without a scripted reply.
            return internalError(e.what());
        } catch (...) {
            return internalError("unknown exception");
        }
    }

    void handle(const httplib::Request &req, httplib::Response &res)
    {
        RecordedRequest r = record(req);
        const bool underBase = belowBase(r.rawPath).has_value();
        {
            // Recorded before any delay or gate, so a test can count requests whose answers are
            // still held back.
            std::lock_guard lock(mutex);
            records.push_back(r);
            inFlightPorts.insert(req.remote_port);
            peakInFlight = std::max(peakInFlight, inFlightPorts.size());
        }
        struct Leave
        {
            Private &p;
            int port;
            ~Leave()
            {
                std::lock_guard lock(p.mutex);
                // Erasing by iterator removes a single entry; erasing by value would remove all
                // entries for that port.
                p.inFlightPorts.erase(p.inFlightPorts.find(port));
            }
        } leave{*this, req.remote_port};

        ScriptedAnswer answer = choose(r, underBase);
        if (answer.delay > std::chrono::milliseconds::zero()) {
            std::unique_lock lock(mutex);
            // The wait releases the mutex, so other requests proceed. Shutdown ends the delay
            // early and the answer is still written.
            wake.wait_for(lock, answer.delay, [this] { return stopping; });
        }
        // The gate comes after the delay, so an answer with both waits for both. The mutex must be
        // free here because the callback locks it.
        if (answer.gate) {
            answer.gate->waitUntilOpen([this] {
                std::lock_guard lock(mutex);
                return stopping;
            });
        }

        res.status = answer.status;
        for (const auto &[name, value] : answer.headers)
            res.headers.emplace(name, value);
        if (!mayCarryBody(answer.status))
            return;
        // An oversize count replaces the scripted body with that many filler bytes, made only when
        // the answer is sent.
        std::string body = answer.oversizeBytes ? std::string(*answer.oversizeBytes, 'x') : std::move(answer.body);
        if (!answer.contentType.empty()) {
            res.set_content(std::move(body), answer.contentType);
            return;
        }
        // The marker is needed only when the script sets no Content-Type header of its own; one
        // set by hand must survive.
        if (!res.has_header("Content-Type"))
            res.headers.emplace(untypedMarker, "1");
        res.body = std::move(body);
    }

    // An idle keep-alive connection holds its httplib worker for seconds after stop(). Ending the read side
    // makes it give up at once; connections still inside a handler are left to deliver their answer.
    void endIdleConnections([[maybe_unused]] const std::multiset<int> &busyPorts) const
    {
#ifdef __linux__
        // With an error code, an unreadable directory ends the loop instead of throwing, which
        // matters because the destructor calls this.
        std::error_code error;
        for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
             it.increment(error)) {
            int fd = -1;
            try {
                fd = std::stoi(it->path().filename().string());
            } catch (const std::exception &) {
                continue;
            }
            sockaddr_in local{};
            socklen_t length = sizeof local;
            // Keeps only IPv4 loopback sockets whose local port is the server's. A client's end of
            // the same connection has that port as its peer, not its own, so clients in this
            // process are left alone.
            if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0 || length != sizeof local
                || local.sin_family != AF_INET || ntohs(local.sin_port) != port
                || local.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
                continue;
            sockaddr_in peer{};
            length = sizeof peer;
            // The listening socket has no peer, so getpeername() fails and it is skipped.
            // Connections whose client port is busy are skipped too, because their answer is still
            // to come.
            if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0 && length == sizeof peer
                && !busyPorts.contains(ntohs(peer.sin_port)))
                ::shutdown(fd, SHUT_RD);
        }
#endif
    }
};

FakeFirmService::FakeFirmService(std::string basePath, int port)
    : d(std::make_unique<Private>())
{
    // "/api/v1/" becomes "/api/v1" and "/" becomes empty, since belowBase() expects the remainder
    // to begin with the slash.
    while (!basePath.empty() && basePath.back() == '/')
        basePath.pop_back();
    d->basePath = std::move(basePath);

    ListeningServer &server = d->server;
    // Enough workers for bursts of parallel requests next to connections kept alive by clients.
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    server.set_keep_alive_max_count(1000);
    // Answers go out at once: Nagle plus delayed ACKs would add 40 ms to every exchange.
    server.set_tcp_nodelay(true);
    // One catch-all per method: routing happens on the raw target inside handle().
    const std::string everything = R"([\s\S]*)";
    // Captures the Private object, whose heap address stays fixed, and not the FakeFirmService
    // itself.
    auto handler = [p = d.get()](const httplib::Request &req, httplib::Response &res) { p->handle(req, res); };
    // httplib waits for a body that never comes when POST, PUT or PATCH arrive without length or chunking,
    // then answers 400 itself; such a request has no body, so answer it before httplib tries to read one.
    server.set_pre_routing_handler([p = d.get()](const httplib::Request &req, httplib::Response &res) {
        // Requests that announce a body go on to the catch-all routes, where httplib has read it.
        // All others, including ordinary GETs, are answered right here, so no request is handled
        // twice.
        if (announcesBody(req))
            return httplib::Server::HandlerResponse::Unhandled;
        p->handle(req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
    server.set_post_routing_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.has_header(untypedMarker)) {
            // Both headers go: the internal marker must not reach the client, nor the type httplib
            // filled in.
            res.headers.erase(untypedMarker);
            res.headers.erase("Content-Type");
        }
    });
    server.Get(everything, handler);
    server.Post(everything, handler);
    server.Put(everything, handler);
    server.Patch(everything, handler);
    server.Delete(everything, handler);
    server.Options(everything, handler);

    // Port 0 asks the system for a free port. A fixed port that cannot be bound becomes -1, so one
    // check covers both ways.
    if (port == 0) {
        d->port = server.bind_to_any_port("127.0.0.1");
    } else {
        d->port = server.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (d->port <= 0)
        throw std::runtime_error("FakeFirmService: cannot bind 127.0.0.1");
    // httplib listens with a backlog of 5; bursts of parallel connects would see dropped SYNs and 1 s retries.
    ::listen(server.listeningSocket(), SOMAXCONN);

    d->listener = std::thread([p = d.get()] {
        p->server.listen_after_bind();
        p->listenerDone = true;
    });
    // Waits until the server runs or the listener has given up. Without the second condition a
    // failed listen would loop here forever.
    while (!server.is_running() && !d->listenerDone)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!server.is_running()) {
        // The destructor does not run when a constructor throws, and destroying a thread that was
        // not joined would end the program.
        d->listener.join();
        throw std::runtime_error("FakeFirmService: cannot listen");
    }
}

FakeFirmService::~FakeFirmService()
{
    // Stop accepting first so answers released below close their connections instead of idling.
    d->server.stop();
    std::multiset<int> busyPorts;
    {
        std::lock_guard lock(d->mutex);
        // The flag and the copy of the busy ports are taken under one lock, so both describe the
        // same moment.
        d->stopping = true;
        busyPorts = d->inFlightPorts;
    }
    d->endIdleConnections(busyPorts);
    // Wakes the handlers in a delay; those at a gate notice the flag at their next poll. The join
    // below must come last, because handlers use the Private object until they return.
    d->wake.notify_all();
    if (d->listener.joinable())
        d->listener.join();
}

std::string FakeFirmService::baseURL() const
{
    return "http://127.0.0.1:" + std::to_string(d->port) + d->basePath;
}

int FakeFirmService::port() const
{
    return d->port;
}

void FakeFirmService::answer(std::string method, std::string path, ScriptedAnswer answer)
{
    // A sequence of one, so the same answer is given every time.
    answerSequence(std::move(method), std::move(path), {std::move(answer)});
}

void FakeFirmService::answerSequence(std::string method, std::string path, std::vector<ScriptedAnswer> answers)
{
    if (answers.empty())
        throw std::invalid_argument("FakeFirmService::answerSequence needs at least one answer");
    std::lock_guard lock(d->mutex);
    // Replaces any earlier route for this method and path, and a new sequence starts from its
    // first answer.
    d->exact[{upper(std::move(method)), std::move(path)}] = Private::Route{std::move(answers), 0, {}};
}

void FakeFirmService::answerWith(std::string method, std::string path, Handler handler)
{
    std::lock_guard lock(d->mutex);
    d->exact[{upper(std::move(method)), std::move(path)}] = Private::Route{{}, 0, std::move(handler)};
}

void FakeFirmService::answerPrefix(std::string method, std::string pathPrefix, Handler handler)
{
    std::lock_guard lock(d->mutex);
    d->prefixes[{upper(std::move(method)), std::move(pathPrefix)}] = std::move(handler);
}

// Finds a handler by the same precedence as choose(): exact route first, then the longest prefix.
// An exact route with fixed answers returns an empty handler, even if a prefix would match.
FakeFirmService::Handler FakeFirmService::handlerFor(std::string method, std::string path) const
{
    std::lock_guard lock(d->mutex);
    method = upper(std::move(method));
    const auto found = d->exact.find({method, path});
    if (found != d->exact.end())
        return found->second.handler;
    Handler handler;
    std::size_t bestLength = 0;
    for (const auto &[key, candidate] : d->prefixes) {
        if (key.first == method && path.starts_with(key.second) && (!handler || key.second.size() > bestLength)) {
            handler = candidate;
            bestLength = key.second.size();
        }
    }
    return handler;
}

void FakeFirmService::setFallback(ScriptedAnswer answer)
{
    std::lock_guard lock(d->mutex);
    // Used for unmatched paths and also for requests outside the base path.
    d->fallback = std::move(answer);
}

std::vector<RecordedRequest> FakeFirmService::requests() const
{
    std::lock_guard lock(d->mutex);
    // Returns a copy taken under the lock, so the caller can read it while requests keep coming
    // in.
    return d->records;
}

std::vector<RecordedRequest> FakeFirmService::requests(std::string_view method, std::string_view path) const
{
    const std::string wanted = upper(std::string(method));
    std::lock_guard lock(d->mutex);
    std::vector<RecordedRequest> matching;
    for (const RecordedRequest &r : d->records) {
        // Compares the path below the base and without its query, so "/cases" also finds requests
        // for "/cases?page=2".
        if (r.method == wanted && r.path == path)
            matching.push_back(r);
    }
    return matching;
}

std::size_t FakeFirmService::requestCount() const
{
    std::lock_guard lock(d->mutex);
    return d->records.size();
}

int FakeFirmService::maxInFlight() const
{
    std::lock_guard lock(d->mutex);
    return static_cast<int>(d->peakInFlight);
}

void FakeFirmService::resetRecords()
{
    std::lock_guard lock(d->mutex);
    d->records.clear();
    // Requests still inside a handler count toward the new peak: with three held at a gate it
    // restarts at 3, not 0.
    d->peakInFlight = d->inFlightPorts.size();
}

} // namespace varnel::test
