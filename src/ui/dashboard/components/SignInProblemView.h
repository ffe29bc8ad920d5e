#pragma once

#include <QWidget>

class AuthManager;
class QLabel;
class QTextEdit;
class DSButton;

// Says, under the sign-in buttons, why signing in cannot go on: no product server address, one
// that is not an address, or no browser (the page's address is then shown whole, wrapped and
// selectable, to be copied by hand). Hidden while nothing is wrong.
class SignInProblemView : public QWidget {
    Q_OBJECT
public:
    explicit SignInProblemView(AuthManager& auth, QWidget* parent = nullptr);
    // Whether a sign-in or sign-up page can be opened at all (a server address is set).
    static bool canOpenPages();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void refresh();
    void fitMessage();

    AuthManager& m_auth;
    QLabel* m_message = nullptr;
    QTextEdit* m_address = nullptr;
    DSButton* m_copy = nullptr;
};
