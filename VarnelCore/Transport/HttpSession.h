#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnel {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// Where the transport follows a redirect of a GET or HEAD.
enum class RedirectScope {
    sameOrigin,
    // Any https origin (plain http only to loopback). Only for a request that carries no credential.
    anyOrigin,
};

// A request exactly as it should leave: only these headers go on the wire.
struct HttpRequest
{
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::optional<std::string> body;
    // An inactivity limit, not a total duration: the transfer fails once no byte has moved for this long.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    RedirectScope redirects = RedirectScope::sameOrigin;

    // Replaces a field of the same name (ASCII case-insensitive) or appends it.
    void setHeader(std::string_view name, std::string value);
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse
{
    int status = 0;
    HttpHeaders headers;
    std::string body;
    // The body passed the caller's cap; reading stopped there.
    bool bodyExceededLimit = false;

    std::optional<std::string> header(std::string_view name) const;
};

bool headerNameEquals(std::string_view a, std::string_view b) noexcept;

// One shared libcurl connection cache for a client and its copies. Blocking calls, meant for worker threads.
class HttpSession
{
public:
    static constexpr int maximumConnectionsPerHost = 4;

    // Plain http is allowed only when the configured base itself is http to a loopback host.
    explicit HttpSession(bool allowPlainHttp = false);
    ~HttpSession();
    HttpSession(const HttpSession &) = delete;
    HttpSession &operator=(const HttpSession &) = delete;

    // Sends the request and waits for the whole answer. Throws TransportError; a stopped token aborts at once.
    // A reply that is not HTTP is invalidResponse: the request went out. A redirect of a GET or HEAD is followed
    // within the request's RedirectScope; any other 3xx (every one answering another method, and one whose
    // Location carries user information or leaves that scope) comes back as the answer. Plain http goes only to
    // a loopback host.
    // maximumBodyBytes: stop reading before the body grows past it and report bodyExceededLimit; the body
    // keeps at most that many bytes.
    HttpResponse perform(const HttpRequest &request, std::optional<std::size_t> maximumBodyBytes = std::nullopt,
                         std::stop_token stop = {}) const;

    // While the returned value lives, no transfer takes a connection: those that ask wait, and one whose stop
    // comes meanwhile leaves without a byte sent. Reads stopped one after another (a page's panels, as they go)
    // then cannot hand the connection the first gives back to one whose stop is still to come. Keeps the
    // session alive.
    [[nodiscard]] static std::shared_ptr<void> holdConnections(std::shared_ptr<HttpSession> session);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace varnel
