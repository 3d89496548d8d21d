/*
 * Runs blocking HTTP requests over libcurl. HttpSession::perform parses and checks the URL,
 * borrows a handle pair for its origin from the pool in Private, lets transferOnce do a single
 * exchange, returns the pair, and repeats for a redirect it may follow. During an exchange libcurl
 * calls onHeader, onBody and onProgress, which fill one Transfer and can end it early.
 * transferOnce then reads that record to choose between a response and a TransportError. The pool
 * is shared between threads under a mutex; a borrowed pair belongs to one thread until it is
 * released.
 */
#include "Transport/HttpSession.h"

#include "Transport/TransportError.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>

namespace varnel {

namespace {

// Changes A to Z alone and ignores the locale, so header names and hosts compare alike on any
// system.
char asciiLower(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

void initialiseCurlOnce()
{
    static std::once_flag once;
    // The variable must go before curl_global_init, because the TLS start-up inside it may already
    // open the file.
    std::call_once(once, [] {
        // A key log file would put every TLS secret on disk.
        ::unsetenv("SSLKEYLOGFILE");
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

// CR or LF would end a header line and let the value start another; a NUL would cut the text short
// once it is passed as a C string. The explicit length 3 makes the NUL part of the search set.
bool hasForbiddenByte(std::string_view text) noexcept
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// Accepts the characters HTTP allows in a method or field name: visible ASCII without separators.
// An empty text, "X Y" and any byte above 0x7e fail.
bool isToken(std::string_view text) noexcept
{
    if (text.empty())
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f && c != ':' && c != '(' && c != ')' && c != ',' && c != ';' && c != '"'
            && c != '/' && c != '[' && c != ']' && c != '?' && c != '=' && c != '{' && c != '}' && c != '\\'
            && c != '<' && c != '>' && c != '@';
    });
}

struct UrlParts
{
    std::string scheme;
    std::string host;
    std::string port;
    std::string full;
    bool hasUserInfo = false;
};

std::optional<UrlParts> parseUrl(const std::string &url, const std::string *relativeTo = nullptr)
{
    CURLU *h = curl_url();
    if (!h)
        return std::nullopt;
    auto cleanup = [h] { curl_url_cleanup(h); };
    if (relativeTo && curl_url_set(h, CURLUPART_URL, relativeTo->c_str(), 0) != CURLUE_OK) {
        cleanup();
        return std::nullopt;
    }
    if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        cleanup();
        return std::nullopt;
    }
    UrlParts parts;
    // libcurl allocates the returned string, so it is copied and freed here. A missing part leaves
    // out untouched and gives false.
    auto get = [h](CURLUPart part, unsigned flags, std::string &out) {
        char *value = nullptr;
        if (curl_url_get(h, part, &value, flags) != CURLUE_OK || !value)
            return false;
        out = value;
        curl_free(value);
        return true;
    };
    const bool ok = get(CURLUPART_SCHEME, 0, parts.scheme) && get(CURLUPART_HOST, 0, parts.host)
        && get(CURLUPART_PORT, CURLU_DEFAULT_PORT, parts.port) && get(CURLUPART_URL, 0, parts.full);
    std::string ignored;
    parts.hasUserInfo = get(CURLUPART_USER, 0, ignored) || get(CURLUPART_PASSWORD, 0, ignored);
    cleanup();
    if (!ok)
        return std::nullopt;
    std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(), asciiLower);
    std::transform(parts.host.begin(), parts.host.end(), parts.host.begin(), asciiLower);
    return parts;
}

// The one form of an origin, used both to find the pool entry and to compare a redirect's target,
// so the two agree on what counts as the same place.
std::string originKey(const UrlParts &parts)
{
    return parts.scheme + "://" + parts.host + ":" + parts.port;
}

// https always; plain http only when the session allows it, and then only to a loopback host.
bool mayReach(const UrlParts &parts, bool allowPlainHttp)
{
    if (parts.scheme == "https")
        return true;
    // libcurl gives an IPv6 host in its brackets.
    const bool loopback = parts.host == "localhost" || parts.host == "127.0.0.1" || parts.host == "[::1]";
    return parts.scheme == "http" && allowPlainHttp && loopback;
}

TransportError::Kind kindFor(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return TransportError::Kind::timeout;
    // onProgress also causes this code when it ends an idle transfer, so transferOnce has to test
    // timedOut before it asks here.
    case CURLE_ABORTED_BY_CALLBACK:
        return TransportError::Kind::cancelled;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return TransportError::Kind::tls;
    case CURLE_URL_MALFORMAT:
    case CURLE_LOGIN_DENIED:
        return TransportError::Kind::invalidRequest;
    // The request went out and what came back was not HTTP (HTTP/0.9 is refused as an unsupported protocol).
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
        return TransportError::Kind::invalidResponse;
    default:
        return TransportError::Kind::connection;
    }
}

using Clock = std::chrono::steady_clock;

// Header bytes read per answer: libcurl bounds each line, not how many lines arrive.
constexpr std::size_t maximumHeaderBytes = 256 * 1024;

// State of one exchange. It lives on transferOnce's stack and libcurl holds a bare pointer to it,
// so the easy handle must leave the multi handle before this goes. The callbacks run on the thread
// that drives the transfer, hence no lock.
struct Transfer
{
    HttpResponse response;
    std::optional<std::size_t> cap;
    std::size_t headerBytes = 0;
    bool headersExceededLimit = false;

    // Inactivity: the clock restarts with every byte that moves, in either direction.
    std::chrono::milliseconds idleLimit{0};
    Clock::time_point lastActivity = Clock::now();
    // Byte totals as onProgress last saw them; a difference is what counts as movement.
    curl_off_t received = 0;
    curl_off_t sent = 0;
    bool timedOut = false;

    void touch() { lastActivity = Clock::now(); }
    bool idleTooLong() const { return Clock::now() - lastActivity >= idleLimit; }
};

// Returning fewer bytes than were offered makes libcurl stop with CURLE_WRITE_ERROR.
size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    transfer->touch();
    // Refused before it is appended: the body never holds more than the cap.
    if (transfer->cap && bytes > *transfer->cap - transfer->response.body.size()) {
        // With a cap of 100 and 90 bytes held, a chunk of 10 is taken and one of 11 is refused
        // whole, leaving the 90. The subtraction cannot wrap, since the body never passes the cap.
        // The flag lets transferOnce tell this stop from a real failure.
        transfer->response.bodyExceededLimit = true;
        return 0;
    }
    transfer->response.body.append(data, bytes);
    return bytes;
}

// libcurl calls this again and again even when nothing moves, so the totals are compared before
// the clock restarts. It is also where sent bytes count as activity, as uploads have no callback
// of their own. A nonzero return aborts the transfer.
int onProgress(void *user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent)
{
    auto *transfer = static_cast<Transfer *>(user);
    if (received != transfer->received || sent != transfer->sent) {
        transfer->received = received;
        transfer->sent = sent;
        transfer->touch();
        return 0;
    }
    if (transfer->idleTooLong()) {
        transfer->timedOut = true;
        return 1;
    }
    return 0;
}

// Strips CR and LF at the end as well, because libcurl hands over header lines with their line
// break. The result is a view into the line and has to be copied before the callback returns.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

size_t onHeader(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    transfer->touch();
    // The sum is not reset when a new response starts, so interim 1xx answers and the final one
    // share the same limit.
    transfer->headerBytes += bytes;
    if (transfer->headerBytes > maximumHeaderBytes) {
        transfer->headersExceededLimit = true;
        return 0;
    }
    const std::string_view line(data, bytes);
    if (line.starts_with("HTTP/")) {
        transfer->response.headers.clear(); // a new response (after 1xx) starts over
        return bytes;
    }
    // The blank line that ends the headers has no colon and is skipped. Repeated fields are stored
    // separately in order of arrival.
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0)
        transfer->response.headers.emplace_back(std::string(line.substr(0, colon)),
                                                std::string(trimmed(line.substr(colon + 1))));
    return bytes;
}

// A plain pair without a destructor: whoever holds it must release or destroy it. The two stay
// together because the multi handle owns the live connections that the easy handle reuses.
struct Handle
{
    CURLM *multi = nullptr;
    CURL *easy = nullptr;
};

} // namespace

// A field that is already there keeps its place and its spelling and gets the new value, so
// setting the same name twice sends one field.
void HttpRequest::setHeader(std::string_view name, std::string value)
{
    for (auto &field : headers) {
        if (headerNameEquals(field.first, name)) {
            field.second = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::string(name), std::move(value));
}

// Gives the first match. nullopt means the field is absent, while a field with an empty value
// gives an empty string.
std::optional<std::string> HttpRequest::header(std::string_view name) const
{
    for (const auto &field : headers)
        if (headerNameEquals(field.first, name))
            return field.second;
    return std::nullopt;
}

std::optional<std::string> HttpResponse::header(std::string_view name) const
{
    for (const auto &field : headers)
        if (headerNameEquals(field.first, name))
            return field.second;
    return std::nullopt;
}

bool headerNameEquals(std::string_view a, std::string_view b) noexcept
{
    // The sizes are compared first, which keeps std::equal from reading past the end of b.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

// Each origin gets at most four (multi, easy) pairs; a pair keeps its connections alive between requests.
struct HttpSession::Private
{
    bool allowPlainHttp = false;
    // Guards busy, idle and holds. allowPlainHttp is set during construction and only read
    // afterwards.
    std::mutex mutex;
    // The _any variant is needed because its wait accepts a stop token.
    std::condition_variable_any released;
    // Pairs on loan for each origin, including those still being created.
    std::map<std::string, int> busy;
    std::map<std::string, std::vector<Handle>> idle;
    // While above 0, acquire waits for every origin; transfers already running carry on.
    int holds = 0;

    // Waits until a slot for the origin is free and no hold is active, or until a stop is
    // requested. The wait does not count towards the request's timeout, which starts in
    // transferOnce. Each pair returned must go back through one call of release.
    Handle acquire(const std::string &origin, std::stop_token stop)
    {
        std::unique_lock lock(mutex);
        // A stop that comes as a connection frees up still wins: the transfer has sent nothing yet.
        if (!released.wait(lock, stop, [&] { return holds == 0 && busy[origin] < maximumConnectionsPerHost; })
            || stop.stop_requested())
            throw TransportError(TransportError::Kind::cancelled);
        // The slot is taken before the lock is dropped, so other threads cannot exceed the limit
        // while this one creates its handles.
        ++busy[origin];
        auto &free = idle[origin];
        if (!free.empty()) {
            Handle h = free.back();
            free.pop_back();
            return h;
        }
        lock.unlock();
        Handle h { curl_multi_init(), curl_easy_init() };
        // One of the two may exist without the other, which destroy accepts. Releasing without a
        // handle gives the slot back and puts nothing in the pool.
        if (!h.multi || !h.easy) {
            destroy(h);
            release(origin, std::nullopt);
            throw TransportError(TransportError::Kind::connection);
        }
        return h;
    }

    void release(const std::string &origin, std::optional<Handle> handle)
    {
        {
            std::lock_guard lock(mutex);
            --busy[origin];
            if (handle)
                idle[origin].push_back(*handle);
        }
        // Waiters may want different origins, so all are woken; a single wake-up could reach one
        // whose origin is still full and leave the right one asleep.
        released.notify_all();
    }

    void hold(int change)
    {
        {
            std::lock_guard lock(mutex);
            holds += change;
        }
        released.notify_all();
    }

    // Takes null members. The easy handle goes before the multi handle, the order libcurl asks
    // for.
    static void destroy(Handle h)
    {
        if (h.easy)
            curl_easy_cleanup(h.easy);
        if (h.multi)
            curl_multi_cleanup(h.multi);
    }

    ~Private()
    {
        // Covers idle pairs only, so a borrowed pair has to be back before the session ends.
        for (auto &[origin, handles] : idle)
            for (auto &h : handles)
                destroy(h);
    }
};

HttpSession::HttpSession(bool allowPlainHttp) : d(std::make_unique<Private>())
{
    initialiseCurlOnce();
    d->allowPlainHttp = allowPlainHttp;
}

HttpSession::~HttpSession() = default;

// The hold lasts until the last copy of the returned pointer is gone: its deleter lowers the count
// and keeps the session alive until then. The pointer itself is null, so testing it says nothing
// about the hold.
std::shared_ptr<void> HttpSession::holdConnections(std::shared_ptr<HttpSession> session)
{
    session->d->hold(1);
    return std::shared_ptr<void>(nullptr, [session = std::move(session)](void *) { session->d->hold(-1); });
}

namespace {

// libcurl uses the list without copying it, so this object must outlive the transfer. The lines
// themselves are copied by curl_slist_append, which returns null on failure and leaves the old
// list intact for the destructor to free.
struct SlistGuard
{
    curl_slist *list = nullptr;
    ~SlistGuard() { curl_slist_free_all(list); }
    void append(const std::string &line)
    {
        if (curl_slist *next = curl_slist_append(list, line.c_str()))
            list = next;
        else
            throw TransportError(TransportError::Kind::invalidRequest);
    }
};

// One exchange without redirects: check the fields, set the options, drive the multi handle, then
// classify the end. Whenever it throws, the easy handle is not attached to the multi handle, which
// lets perform return the pair to the pool after a failure too.
HttpResponse transferOnce(Handle h, const HttpRequest &request, bool allowPlainHttp,
                          std::optional<std::size_t> cap, std::stop_token stop)
{
    if (!isToken(request.method))
        throw TransportError(TransportError::Kind::invalidRequest);

    SlistGuard headers;
    bool hasAccept = false;
    bool hasContentType = false;
    for (const auto &[name, value] : request.headers) {
        if (!isToken(name) || hasForbiddenByte(value))
            throw TransportError(TransportError::Kind::invalidRequest);
        hasAccept = hasAccept || headerNameEquals(name, "Accept");
        hasContentType = hasContentType || headerNameEquals(name, "Content-Type");
        // "Name;" is libcurl's spelling of a field with an empty value.
        headers.append(value.empty() ? name + ";" : name + ": " + value);
    }
    // Keep libcurl's own defaults off the wire: every request carries exactly the fields it was built with.
    if (!hasAccept)
        headers.append("Accept:");
    if (!hasContentType)
        headers.append("Content-Type:");
    // A name with a bare colon removes the field, unlike the "Name;" form above. Here it stops
    // libcurl from announcing a large body and waiting for a 100 Continue.
    headers.append("Expect:");

    CURL *e = h.easy;
    // Clears the options left by the last request, including pointers to its finished Transfer and
    // header list. Live connections survive the reset.
    curl_easy_reset(e);
    Transfer transfer;
    transfer.cap = cap;
    transfer.idleLimit = request.timeout;

    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    // Without this libcurl would collapse "/../" and "/./" and request a different path from the
    // one built.
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, allowPlainHttp ? "http,https" : "https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects are left to HttpSession::perform, which checks each target before anything is sent
    // to it.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals, which do not work well when several threads run transfers.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Loopback requests go direct even when the environment names a proxy.
    curl_easy_setopt(e, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 requires the certificate to match the host name, in addition to the chain check
    // above.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Credentials never come from a URL, a netrc file or anywhere else: libcurl builds no Authorization.
    curl_easy_setopt(e, CURLOPT_DISALLOW_USERNAME_IN_URL, 1L);
    curl_easy_setopt(e, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    // The request's timeout is an inactivity limit, not libcurl's average-speed rule: a slow answer that keeps
    // moving is never cut off. The progress callback and the loop below watch the time since the last byte.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout.count()));
    // Progress calls are off by default; without this line onProgress would not run.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);

    if (request.method == "GET" && !request.body) {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        // libcurl reads the body in place during the transfer: point it at the caller's bytes.
        if (request.body || request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
            // The explicit size lets a body contain NUL bytes, since libcurl would otherwise
            // measure it as a C string. The empty string on the next line matters too: a null
            // pointer would make libcurl ask a read callback for the data.
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(request.body ? request.body->size() : 0));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body ? request.body->data() : "");
        }
        // Setting the post fields turns the request into a POST; this replaces the method word and
        // keeps the body.
        if (request.method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // The last moment before a byte can leave.
    if (stop.stop_requested())
        throw TransportError(TransportError::Kind::cancelled);
    if (curl_multi_add_handle(h.multi, e) != CURLM_OK)
        throw TransportError(TransportError::Kind::connection);
    bool cancelled = false;
    {
        // Runs on the thread that requests the stop; curl_multi_wakeup is the multi call libcurl
        // permits from another thread. The inner scope ends the callback before the pair can be
        // lent to someone else. If the stop came earlier, it fires at once and the first poll
        // returns without waiting.
        std::stop_callback wake(stop, [m = h.multi] { curl_multi_wakeup(m); });
        int running = 1;
        while (true) {
            if (curl_multi_perform(h.multi, &running) != CURLM_OK)
                break;
            // Tested before the stop token, so an answer that is already complete is returned even
            // if a stop arrives at that moment.
            if (running == 0)
                break;
            if (stop.stop_requested()) {
                cancelled = true;
                break;
            }
            // The progress callback may not run while nothing moves; the loop keeps its own watch.
            if (transfer.idleTooLong()) {
                transfer.timedOut = true;
                break;
            }
            // Rounding up keeps a rest of 0.4 ms from becoming a wait of 0 and a busy loop. With
            // 12 s left the wait is cut to 1000 ms, with 0.4 ms left it is 1 ms; socket activity
            // or a wake-up ends it sooner.
            const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(
                transfer.idleLimit - (Clock::now() - transfer.lastActivity));
            const long wait = std::clamp<long>(static_cast<long>(remaining.count()), 1, 1000);
            curl_multi_poll(h.multi, nullptr, 0, static_cast<int>(wait), nullptr);
            if (stop.stop_requested()) {
                cancelled = true;
                break;
            }
        }
    }
    // Stays CURLE_OK when the loop was left before the transfer finished, which is why cancelled
    // and timedOut are tested before it below.
    CURLcode result = CURLE_OK;
    int queued = 0;
    while (CURLMsg *msg = curl_multi_info_read(h.multi, &queued))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == e)
            result = msg->data.result;
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    long requestBytes = 0;
    curl_easy_getinfo(e, CURLINFO_REQUEST_SIZE, &requestBytes);
    // Detached before any of the throws below, so the pair can be used again whatever the outcome.
    curl_multi_remove_handle(h.multi, e);

    if (cancelled)
        throw TransportError(TransportError::Kind::cancelled);
    if (transfer.timedOut)
        throw TransportError(TransportError::Kind::timeout);
    // Reaching the cap is an answer, not an error: the caller gets the status, the headers and the
    // part read so far, with bodyExceededLimit set, and decides what that means.
    if (result == CURLE_WRITE_ERROR && transfer.response.bodyExceededLimit) {
        transfer.response.status = static_cast<int>(status);
        return std::move(transfer.response);
    }
    if (result == CURLE_WRITE_ERROR && transfer.headersExceededLimit)
        throw TransportError(TransportError::Kind::invalidResponse);
    if (result != CURLE_OK) {
        const auto kind = kindFor(result);
        // Only an answer can be invalid: a request refused before it left stays invalidRequest.
        if (kind == TransportError::Kind::invalidResponse && requestBytes == 0)
            throw TransportError(TransportError::Kind::invalidRequest);
        throw TransportError(kind);
    }
    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
}

bool isRedirect(int status)
{
    // Other 3xx codes, such as 304, are plain answers here.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

HttpResponse HttpSession::perform(const HttpRequest &original, std::optional<std::size_t> maximumBodyBytes,
                                  std::stop_token stop) const
{
    if (stop.stop_requested())
        throw TransportError(TransportError::Kind::cancelled);
    // A copy, because the loop rewrites the URL at each hop while the caller's request stays as it
    // was.
    HttpRequest request = original;
    constexpr int maximumRedirects = 16;
    for (int hop = 0;; ++hop) {
        const auto parts = parseUrl(request.url);
        if (!parts || parts->hasUserInfo || !mayReach(*parts, d->allowPlainHttp))
            throw TransportError(TransportError::Kind::invalidRequest);
        const std::string origin = originKey(*parts);
        // Borrowed afresh for each hop and returned before the next, so a request never holds one
        // slot while it waits for another.
        Handle h = d->acquire(origin, stop);
        HttpResponse response;
        try {
            response = transferOnce(h, request, d->allowPlainHttp, maximumBodyBytes, stop);
        } catch (...) {
            // Without this each failure would keep its slot, and once the origin's limit was used
            // up later requests would wait without end.
            d->release(origin, h);
            throw;
        }
        d->release(origin, h);

        // A write is never sent twice by the transport: its 3xx is the caller's answer, so neither its body nor
        // a single-use grant it carries reaches a second URL.
        const bool mayFollow = request.method == "GET" || request.method == "HEAD";
        const auto location = response.header("Location");
        // hop starts at 0, so up to 16 redirects are followed and the seventeenth answer is
        // returned even if it is another 3xx.
        if (!mayFollow || !isRedirect(response.status) || !location || hop >= maximumRedirects)
            return response;
        // Location may be relative, so it is resolved against the URL just requested. A target
        // that fails the checks below is not an error: the 3xx itself becomes the result.
        const auto target = parseUrl(*location, &parts->full);
        // No user name or password is ever taken from a Location. Unless the request carries no credential, only
        // the same scheme, host and port: credentials and identity headers never leave the origin.
        if (!target || target->hasUserInfo || !mayReach(*target, d->allowPlainHttp))
            return response;
        if (request.redirects == RedirectScope::sameOrigin && originKey(*target) != origin)
            return response;
        // Only the URL changes; method, headers and body go unchanged to the next hop, where the
        // URL is parsed and checked again.
        request.url = target->full;
    }
}

} // namespace varnel
