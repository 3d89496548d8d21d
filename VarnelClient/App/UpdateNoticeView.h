#pragma once

#include "App/UpdateNotice.h"

#include <QDialog>

#include <functional>

class QUrl;

namespace varnel {

// The modal sheet with the outcome of an update check. "下载更新包" hands the download URL to the system only
// when it is an https URL without user or password: the manifest is unauthenticated outside input.
class UpdateNoticeView : public QDialog
{
    Q_OBJECT

public:
    using URLOpener = std::function<void(const QUrl &)>;

    explicit UpdateNoticeView(UpdateNotice notice, URLOpener openURL = {}, QWidget *parent = nullptr);

    const UpdateNotice &notice() const noexcept { return m_notice; }

private:
    void download();

    UpdateNotice m_notice;
    URLOpener m_openURL;
};

} // namespace varnel
