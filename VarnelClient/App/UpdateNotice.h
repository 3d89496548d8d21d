#pragma once

#include "Workspace/AppUpdate.h"

#include <QUuid>

#include <exception>
#include <optional>
#include <string>

namespace varnel {

// The outcome of one update check as the notice sheet shows it.
struct UpdateNotice
{
    QUuid id;
    std::string title;
    std::string message;
    std::optional<AppUpdateManifest> manifest; // present only when an update is available
    bool isUpdateAvailable = false;

    static UpdateNotice fromResult(const AppUpdateCheckResult &result);
    // 404 means nothing is published yet; anything else means the check could not run.
    static UpdateNotice fromFailure(const std::exception_ptr &error);
};

} // namespace varnel
