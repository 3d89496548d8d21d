/*
 * Turns the end of an update check, a result or an exception, into the texts a notice shows. Both
 * factories start from a blank notice with a fresh id; only the newer-version branch stores the
 * manifest and sets isUpdateAvailable, so the two stay in step.
 */
#include "App/UpdateNotice.h"

#include "Transport/FirmAPIError.h"

namespace varnel {

UpdateNotice UpdateNotice::fromResult(const AppUpdateCheckResult &result)
{
    UpdateNotice notice;
    notice.id = QUuid::createUuid();
    const AppUpdateManifest &manifest = result.manifest;
    if (manifest.isNewer(result.currentVersion, result.currentBuild)) {
        notice.title = manifest.mandatory ? "发现必要更新" : "发现新版本";
        notice.message = "版本 " + manifest.version + " (" + manifest.build + ")";
        if (!manifest.releaseNotes.empty())
            notice.message += "\n\n" + manifest.releaseNotes;
        notice.manifest = manifest;
        notice.isUpdateAvailable = true;
    } else {
        notice.title = "已是最新版本";
        notice.message = "当前版本 " + result.currentVersion + " (" + result.currentBuild + ")";
    }
    return notice;
}

UpdateNotice UpdateNotice::fromFailure(const std::exception_ptr &error)
{
    UpdateNotice notice;
    notice.id = QUuid::createUuid();
    bool notPublished = false;
    try {
        // Rethrowing lets the catch clauses sort the exception by type; `error` must not be null.
        // Whatever is not a FirmAPIError ends in the catch-all and leaves notPublished false.
        std::rethrow_exception(error);
    } catch (const FirmAPIError &e) {
        notPublished = e.isHTTPStatus(404);
    } catch (...) {
    }
    if (notPublished) {
        notice.title = "暂未发布更新清单";
        notice.message = "当前没有可用的客户端更新清单，业务数据同步不受影响。";
    } else {
        notice.title = "暂时无法检查更新";
        notice.message = "当前网络或更新服务不可用。";
    }
    return notice;
}

} // namespace varnel
