// The cloud login: user name, password, board UID and, while the cloud
// domain switch is on, the relay's host.
#pragma once

#include <QDialog>

#include "cloud/cloudlogin.h"

class QLineEdit;

namespace dalv::ui {

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    // Titled "Login " + `caption`; the fields start from `values`.
    LoginDialog(const QString& caption, const cloud::CloudLogin& values, bool withCloud, QWidget* parent = nullptr);

    // The texts of the boxes as typed.
    cloud::CloudLogin values() const;

    QLineEdit* field(int i) const { return fields_[i]; }

    // OK closes the dialog only when the texts pass the login rule.
    void accept() override;

private:
    QLineEdit* fields_[4] = {};
    bool withCloud_;
};

}  // namespace dalv::ui
