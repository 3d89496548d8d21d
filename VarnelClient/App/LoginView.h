#pragma once

#include "Transport/APIConfiguration.h"
#include "Transport/FirmAPIClient.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;
class QPushButton;
class QTimer;

namespace varnel {

class EasedValue;
class LoginBackdrop;
class LoginField;
class LoginSecureField;
class ScrollingLabel;
class SessionStore;

// The two-step login screen, shown while no account session is published. It does no networking: the first step
// hands a fresh client and the credentials to onSubmit, the code step hands the code to onVerifyMFA. Which step,
// the signing-in state and the error line all come from the session store.
//
// The callbacks are plain calls that start the store's work (updateAuthService/updateProfessionalAuthService with
// the client, then signIn; or completeProfessionalMFA) and return; the screen follows the store's changed().
// The password, then the code, is cleared from its field before the callback runs.
class LoginView : public QWidget
{
    Q_OBJECT

public:
    using OnSubmit = std::function<void(FirmAPIClient client, std::string username, std::string password,
                                        std::optional<std::string> firmName)>;
    using OnVerifyMFA = std::function<void(std::string code)>;

    enum class Field { firmName, username, password, totp };

    // `configuration` is the service every submit's client is built for; the application passes production.
    LoginView(SessionStore *session, OnSubmit onSubmit, OnVerifyMFA onVerifyMFA,
              APIConfiguration configuration = APIConfiguration::production(), QWidget *parent = nullptr);
    ~LoginView() override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class CardHost;
    class BrandPanel;

    QWidget *buildForm();
    bool canSubmit() const;
    void submit();
    void onReturnPressed(Field field);
    void render();
    void renderSubmitButton();
    void focus(Field field);
    void fitCard();
    void placeCard();
    void applyEntrance();

    SessionStore *const m_session;
    const OnSubmit m_onSubmit;
    const OnVerifyMFA m_onVerifyMFA;
    const APIConfiguration m_configuration;

    bool m_hasAppeared = false;
    bool m_isSubmitHovered = false;
    bool m_showsCodeStep = false;
    bool m_wasSigningIn = false;

    LoginBackdrop *m_backdrop;
    CardHost *m_cardHost;
    BrandPanel *m_brand;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_credentials = nullptr;
    QWidget *m_codeStep = nullptr;
    LoginField *m_firmName = nullptr;
    LoginField *m_username = nullptr;
    LoginSecureField *m_password = nullptr;
    LoginSecureField *m_totp = nullptr;
    ScrollingLabel *m_error = nullptr;
    QPushButton *m_submit = nullptr;
    QTimer *m_spinner;
    int m_spinnerFrame = 0;
    EasedValue *m_entrance;
    EasedValue *m_arrowShift;
};

} // namespace varnel
