#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varnel::test {

// A hostile peer for what the substitute firm service cannot say: bytes that are not HTTP, answers that drip
// or stall, bodies far past a cap. Listens on 127.0.0.1 (an ephemeral port); for each connection, one after
// the other, it reads the request (head and Content-Length body), plays the script, then closes. It stops in
// its destructor or once its lifetime is over, whichever comes first; every wait ends early then.
class RawSocketServer
{
public:
    struct Step
    {
        std::chrono::milliseconds pause{0}; // silence before the bytes
        std::string bytes;
        std::size_t repeat = 1;             // the bytes this many times: large bodies without holding them
    };

    // The script for one request, chosen from its head as it arrived.
    using Responder = std::function<std::vector<Step>(const std::string &head)>;

    explicit RawSocketServer(std::vector<Step> script,
                             std::chrono::milliseconds lifetime = std::chrono::seconds(30));
    explicit RawSocketServer(Responder responder, std::chrono::milliseconds lifetime = std::chrono::seconds(30));
    ~RawSocketServer();
    RawSocketServer(const RawSocketServer &) = delete;
    RawSocketServer &operator=(const RawSocketServer &) = delete;

    int port() const;
    std::string baseURL() const; // "http://127.0.0.1:<port>/api/v1"

    // Bytes the peer took from us, over all connections (what the kernel accepted, not what was read).
    std::size_t bytesSent() const;
    int connections() const;
    // The head of the last request, as it arrived.
    std::string lastRequestHead() const;
    // Every request head, in arrival order.
    std::vector<std::string> requestHeads() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace varnel::test
