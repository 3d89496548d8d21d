#pragma once

class QWidget;

namespace varnel {

// Builds the one window of the application.
class VarnelClientApp
{
public:
    static constexpr int minimumWidth = 980;
    static constexpr int minimumHeight = 680;

    static QWidget *createMainWindow();
};

} // namespace varnel
