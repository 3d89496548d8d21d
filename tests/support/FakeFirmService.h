#pragma once

#include "Transport/HttpSession.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::test {

// Holds answers back until the test opens it (or the service stops), so "not answered yet" lasts as long as the
// test needs, however slow the machine.
class AnswerGate
{
public:
    void open();
    bool isOpen() const;
    // Returns once the gate is open or `stop` holds, looking again every few milliseconds.
    void waitUntilOpen(const std::function<bool()> &stop) const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_opened;
    bool m_isOpen = false;
};

// One scripted answer of the substitute firm service.
struct ScriptedAnswer
{
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    HttpHeaders headers;                        // further response headers
    std::chrono::milliseconds delay{0};         // wait before answering (ends early when the service stops)
    std::optional<std::size_t> oversizeBytes;   // when set, the body is this many bytes of filler instead
    std::shared_ptr<AnswerGate> gate;           // when set, the answer waits for it to open (after `delay`)

    static ScriptedAnswer json(int status, std::string body) { return ScriptedAnswer{status, std::move(body)}; }
};

// One request as it arrived, byte for byte where the wire allows.
struct RecordedRequest
{
    std::string method;
    std::string path;     // raw (still percent-encoded) path below the base path, e.g. "/auth/firm/login"
    std::string rawPath;  // raw path as sent, e.g. "/api/v1/auth/firm/login"
    std::string query;    // raw query without "?", empty when none
    HttpHeaders headers;  // as received (names as the client spelled them); nothing the server library adds
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
    bool hasHeader(std::string_view name) const { return header(name).has_value(); }
};

// The substitute firm service: HTTP on 127.0.0.1, an ephemeral port, base path "/api/v1".
// Answers are scripted by method and raw path; anything unscripted gets 404 {"detail":"not found"}.
class FakeFirmService
{
public:
    using Handler = std::function<ScriptedAnswer(const RecordedRequest &)>;

    // Port 0 picks a free ephemeral port.
    explicit FakeFirmService(std::string basePath = "/api/v1", int port = 0);
    ~FakeFirmService();
    FakeFirmService(const FakeFirmService &) = delete;
    FakeFirmService &operator=(const FakeFirmService &) = delete;

    std::string baseURL() const;  // "http://127.0.0.1:<port>/api/v1"
    int port() const;

    // The same answer every time.
    void answer(std::string method, std::string path, ScriptedAnswer answer);
    // Successive answers; the last one repeats.
    void answerSequence(std::string method, std::string path, std::vector<ScriptedAnswer> answers);
    // Computed answers (for flows that depend on the request).
    void answerWith(std::string method, std::string path, Handler handler);
    // Any path under a prefix, e.g. every list read; exact paths win over prefixes.
    void answerPrefix(std::string method, std::string pathPrefix, Handler handler);
    void setFallback(ScriptedAnswer answer);
    // The computed answer of a path (its exact route, else its longest prefix), empty when there is none: a
    // feature that shares an endpoint chains it, a test wraps it.
    Handler handlerFor(std::string method, std::string path) const;

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view method, std::string_view path) const;
    std::size_t requestCount() const;
    // The highest number of requests being handled at the same moment since the last reset.
    int maxInFlight() const;
    void resetRecords();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace varnel::test
