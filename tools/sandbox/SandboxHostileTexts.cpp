/*
 * Makes the awkward texts and gateway answers that the sandbox's hostile data is built from. One
 * constant set of texts is made on first use and then shared. Lengths are counted in UTF-8 code
 * points, so a cut never splits a character's bytes. hostileWrite wraps a write handler and
 * replaces its answer once per path, after which requests reach the handler.
 */
#include "SandboxHostileTexts.h"

#include <memory>
#include <mutex>
#include <set>

namespace varnel::sandbox {

namespace {

using test::RecordedRequest;
using test::ScriptedAnswer;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). A combining mark counts by
// itself: e with U+0301 is three bytes and two code points.
std::size_t codePoints(const std::string &text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The first `characters` code points of `text`.
std::string cut(const std::string &text, std::size_t characters)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The count rises on lead bytes only. For "a合b" and 2 it stands at 2 on reaching b, at
        // byte 4, so the first four bytes are returned.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == characters)
            return text.substr(0, i);
    }
    return text;
}

std::string repeated(const std::string &piece, std::size_t characters)
{
    // The piece must not be empty, or the loop would not end for a positive length.
    std::string out;
    while (codePoints(out) < characters)
        out += piece;
    return cut(out, characters);
}

HostileTexts makeTexts()
{
    HostileTexts texts;
    texts.markup = "<b>付款</b> &amp; <script>alert(1)</script><img src=x onerror=alert(1)>";
    texts.rightToLeft = "\u202Eمحكمة التجارة\u2067 عقد البيع \u2066abc\u200Fد";
    texts.zeroWidth = "合\u200B同\u200C纠\u200D纷\uFEFF审\u2060查";
    texts.combining = "Z\u0351\u0352\u0353a\u0300\u0301\u0302\u0303\u0304l\u0305\u0306\u0307\u0308g\u0309\u030A\u030Bo"
                      "\u030C\u030D\u030E\u030F 律\u0334\u0335\u0336所";
    texts.runaway = texts.longest(10000);
    return texts;
}

} // namespace

std::string HostileTexts::longest(std::size_t characters) const
{
    // The piece has 45 code points. longest(10000) stops ten into a repeat and keeps its full
    // length; longest(40) stops on a space and so returns 39.
    std::string text = repeated("华远科技与星河贸易买卖合同纠纷 <b>加粗</b>&amp;<i>斜体</i> e\u0301\u0302\u0303 ", characters);
    // Fields that must come trimmed take it too.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::string HostileTexts::pick(int n, bool formatCharacters) const
{
    const std::string plain[] = { markup, combining, longest(300) };
    // `n` must not be negative, since its remainder is the index. pick(4) gives the 300-character
    // text, pick(4, false) the combining one.
    const std::string format[] = { markup, rightToLeft, zeroWidth, combining, longest(300) };
    return formatCharacters ? format[n % 5] : plain[n % 3];
}

const HostileTexts &hostileTexts()
{
    static const HostileTexts texts = makeTexts();
    return texts;
}

ScriptedAnswer htmlError(int status, std::size_t bytes)
{
    std::string page = "<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head>\n<body>";
    // The closing tags come after the size test, so a page exceeds what was asked: 200 gives two
    // paragraphs and 255 bytes in all.
    while (page.size() < bytes)
        page += "<p>upstream timed out (110: Connection timed out) while reading response header</p>\n";
    ScriptedAnswer answer;
    answer.status = status;
    answer.body = page + "</body></html>\n";
    answer.contentType = "text/html";
    return answer;
}

test::FakeFirmService::Handler hostileWrite(const HostileTexts *hostile, HostileWrite kind,
                                           test::FakeFirmService::Handler handler)
{
    if (!hostile)
        return handler;
    struct Tried
    {
        std::mutex mutex;
        std::set<std::string> paths;
    };
    // Shared, so that copies of the returned handler agree on the paths already met; each
    // hostileWrite call has its own record.
    auto tried = std::make_shared<Tried>();
    return [kind, handler = std::move(handler), tried](const RecordedRequest &request) {
        // A step-up write's first send carries no grant: the gateway lets the service ask for the code.
        const bool meets = kind != HostileWrite::redirectOnGrant || request.hasHeader("X-Step-Up-Grant");
        bool first = false;
        if (meets) {
            std::lock_guard lock(tried->mutex);
            // The lock covers this insertion alone, so the handler runs outside it and can take
            // locks of its own.
            first = tried->paths.insert(request.method + " " + request.path).second;
        }
        if (!first)
            return handler(request);
        // None of these answers calls the handler, so the write has not taken place and can be
        // sent again.
        switch (kind) {
        case HostileWrite::htmlPage:
            return htmlError(502, 875 * 1024);
        case HostileWrite::emptyForbidden:
            return ScriptedAnswer::json(403, R"({"detail":{"code":"forbidden","message":""}})");
        case HostileWrite::redirectOnGrant:
            break;
        }
        ScriptedAnswer answer;
        answer.status = 302;
        answer.contentType = "text/html";
        answer.body = "<html><body>请先登录 <a href=\"/login\">登录</a></body></html>";
        answer.headers.emplace_back("Location", "/login?next=" + request.rawPath);
        return answer;
    };
}

} // namespace varnel::sandbox
