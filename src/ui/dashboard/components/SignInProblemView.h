#pragma once

#include <QWidget>

class AuthManager;
class QLabel;
class QLineEdit;
class DSButton;

// Says, under the sign-in buttons, why signing in cannot go on: no product server address is
// set, the one set is not an address, or no browser could be opened, in which case the page's
// address is shown to be copied into a browser by hand. Hidden while nothing is wrong.
class SignInProblemView : public QWidget {
    Q_OBJECT
public:
    explicit SignInProblemView(AuthManager& auth, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void refresh();
    void fitMessage();

    AuthManager& m_auth;
    QLabel* m_message = nullptr;
    QLineEdit* m_address = nullptr;
    DSButton* m_copy = nullptr;
};
