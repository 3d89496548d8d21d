/*
 * Plays scripted bytes over plain POSIX sockets from one background thread, with no HTTP library
 * between the script and the wire. The thread polls the listener, accepts a connection, reads its
 * request, asks the responder for steps and writes them before it turns to the next connection.
 * The mutex guards the recorded heads and the stop flag, while the two counters are atomic, so a
 * test can read them during a transfer. The socket and pause waits end at a stop or at the
 * deadline, which keeps the join in the destructor short.
 */
#include "support/RawSocketServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace varnel::test {

namespace {

using Clock = std::chrono::steady_clock;
// Longest single poll: a stop sets a flag that poll() cannot see, so the flag is looked at again
// after each tick.
constexpr std::chrono::milliseconds tick{20};
constexpr std::size_t maximumRequestBytes = 1 << 20;

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The Content-Length of a request head, 0 when absent or unreadable.
std::size_t contentLength(std::string_view head)
{
    std::string folded(head);
    for (char &c : folded)
        c = lower(c);
    // The leading line break ties the match to the start of a header line, so "X-Content-Length:"
    // is not taken for it.
    const auto at = folded.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return 0;
    // 17 is the length of the searched text, line break and colon included; strtoull then skips
    // blanks and yields 0 when no digits follow.
    return std::strtoull(folded.c_str() + at + 17, nullptr, 10);
}

} // namespace

struct RawSocketServer::Private
{
    Responder responder;
    Clock::time_point deadline;
    int listener = -1;
    int port = 0;

    std::atomic<std::size_t> sent{0};
    std::atomic<int> connections{0};
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::vector<std::string> heads;
    std::thread thread;

    // Takes the mutex itself, so it must not be called with the mutex held; sleepFor() tests the
    // flag directly for that reason.
    bool over()
    {
        std::lock_guard lock(mutex);
        return stopping || Clock::now() >= deadline;
    }

    // Waits without holding up a stop; false once the server is over.
    bool sleepFor(std::chrono::milliseconds pause)
    {
        std::unique_lock lock(mutex);
        const auto until = std::min(Clock::now() + pause, deadline);
        wake.wait_until(lock, until, [this] { return stopping; });
        return !stopping && Clock::now() < deadline;
    }

    // Waits for fd to become ready; false when the server is over or the peer is gone.
    bool ready(int fd, short events)
    {
        while (!over()) {
            pollfd p { fd, events, 0 };
            const int n = ::poll(&p, 1, static_cast<int>(tick.count()));
            if (n > 0)
                return true; // readable, writable or failed: the next call says which
            if (n < 0 && errno != EINTR)
                return false;
        }
        return false;
    }

    // Reads until the head and the announced body are in: a 38-byte head that announces 5 bytes
    // makes `wanted` 43. The head is recorded as soon as it is complete, so it stays on record
    // even when the body never arrives.
    bool readRequest(int fd)
    {
        std::string data;
        std::size_t headEnd = std::string::npos;
        std::size_t wanted = 0;
        while (true) {
            if (headEnd == std::string::npos) {
                headEnd = data.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    headEnd += 4;
                    wanted = headEnd + contentLength(std::string_view(data).substr(0, headEnd));
                    std::lock_guard lock(mutex);
                    heads.push_back(data.substr(0, headEnd));
                }
            }
            if (headEnd != std::string::npos && data.size() >= wanted)
                return true;
            // The cap is tested before a read, so one last buffer can take the data past it.
            if (data.size() > maximumRequestBytes || !ready(fd, POLLIN))
                return false;
            char buffer[16384];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0)
                data.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                return false;
        }
    }

    bool write(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
            // signal that would end the test process.
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                bytes.remove_prefix(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (!ready(fd, POLLOUT))
                return false;
        }
        return true;
    }

    void serve(int fd)
    {
        if (!readRequest(fd))
            return;
        std::string head;
        {
            std::lock_guard lock(mutex);
            // The last head belongs to this connection, since one thread handles the connections
            // one by one.
            head = heads.back();
        }
        for (const Step &step : responder(head)) {
            if (step.pause.count() > 0 && !sleepFor(step.pause))
                return;
            for (std::size_t i = 0; i < step.repeat; ++i)
                if (!write(fd, step.bytes))
                    return;
        }
    }

    void run()
    {
        while (!over()) {
            if (!ready(listener, POLLIN))
                continue;
            // The listener is non-blocking: a client that left between poll and accept gives an
            // error here, not a thread stuck past the stop.
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++connections;
            setNonBlocking(fd);
            serve(fd);
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }
};

RawSocketServer::RawSocketServer(std::vector<Step> script, std::chrono::milliseconds lifetime)
    : RawSocketServer([script = std::move(script)](const std::string &) { return script; }, lifetime)
{
}

RawSocketServer::RawSocketServer(Responder responder, std::chrono::milliseconds lifetime)
    : d(std::make_unique<Private>())
{
    d->responder = std::move(responder);
    d->deadline = Clock::now() + lifetime;
    d->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (d->listener < 0 || ::bind(d->listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(d->listener, 16) != 0
        || ::getsockname(d->listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        // Closed by hand, because the destructor does not run when the constructor throws.
        if (d->listener >= 0)
            ::close(d->listener);
        throw std::runtime_error("raw socket server: no loopback port");
    }
    d->port = ntohs(address.sin_port);
    setNonBlocking(d->listener);
    // Started last, because the thread reads the responder, deadline and listener without a lock.
    d->thread = std::thread([p = d.get()] { p->run(); });
}

RawSocketServer::~RawSocketServer()
{
    {
        std::lock_guard lock(d->mutex);
        // Set under the mutex so that a pausing thread cannot miss it between testing the flag and
        // going to sleep.
        d->stopping = true;
    }
    d->wake.notify_all();
    // Joined before the listener closes, as the thread may still be polling that descriptor.
    d->thread.join();
    ::close(d->listener);
}

int RawSocketServer::port() const
{
    return d->port;
}

std::string RawSocketServer::baseURL() const
{
    return "http://127.0.0.1:" + std::to_string(d->port) + "/api/v1";
}

std::size_t RawSocketServer::bytesSent() const
{
    return d->sent;
}

int RawSocketServer::connections() const
{
    return d->connections;
}

std::string RawSocketServer::lastRequestHead() const
{
    std::lock_guard lock(d->mutex);
    return d->heads.empty() ? std::string() : d->heads.back();
}

std::vector<std::string> RawSocketServer::requestHeads() const
{
    std::lock_guard lock(d->mutex);
    return d->heads;
}

} // namespace varnel::test
