#pragma once

#include "Transport/FirmAPIError.h"

#include <gtest/gtest.h>

#include <functional>

namespace varnel::test {

// The FirmAPIError a call throws; a call that throws none fails the test.
inline FirmAPIError apiErrorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const FirmAPIError &e) {
        return e;
    }
    ADD_FAILURE() << "no FirmAPIError";
    return FirmAPIError(FirmAPIError::Kind::invalidResponse);
}

} // namespace varnel::test
