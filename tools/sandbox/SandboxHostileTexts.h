#pragma once

#include "support/FakeFirmService.h"

#include <cstddef>
#include <string>

namespace varnel::sandbox {

// The texts every feature's hostile data draws on, one set for the whole firm. The format characters (overrides,
// isolates, zero-width ones) stay out of `longest` and `markup`, which fit the fields that refuse them.
struct HostileTexts
{
    std::string markup;      // tags and an entity, which must show as typed
    std::string rightToLeft; // overrides and isolates left open
    std::string zeroWidth;   // zero-width characters between the letters
    std::string combining;   // letters under piles of combining marks
    std::string runaway;     // 10,000 characters
    int rows = 200;          // rows of every list

    // At most `characters` code points of runaway text with markup and combining marks in it.
    std::string longest(std::size_t characters) const;
    // One of the short hostile texts, in turn by `n`; `formatCharacters` lets in the overrides and zero-width ones.
    std::string pick(int n, bool formatCharacters = true) const;
};

const HostileTexts &hostileTexts();

// What a hostile gateway answers in place of a write, once per path: the next attempt reaches the service.
enum class HostileWrite {
    htmlPage,        // an 875 KB HTML error page
    emptyForbidden,  // a 403 whose JSON message is empty
    redirectOnGrant, // a 302 to a login page, on the grant-bearing resend of a step-up write
};

// `handler` as it is for the demonstration firm (no `hostile`).
test::FakeFirmService::Handler hostileWrite(const HostileTexts *hostile, HostileWrite kind,
                                           test::FakeFirmService::Handler handler);

// A gateway's HTML error page of about `bytes` bytes.
test::ScriptedAnswer htmlError(int status, std::size_t bytes);

} // namespace varnel::sandbox
