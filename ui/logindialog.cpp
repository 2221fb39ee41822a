/*
 * Builds a four-field login form from a CloudLogin and hands the typed texts back as a CloudLogin.
 * The boxes are made in the order User, Password, UID, Cloud, and values() and field(i) use that
 * order as their indices. accept lets the dialog close only when validateLogin agrees with the
 * texts.
 */
#include "ui/logindialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace dalv::ui {
using namespace dalv::configdb;
using namespace dalv::cloud;

LoginDialog::LoginDialog(const QString& caption, const CloudLogin& v, bool withCloud, QWidget* parent)
    : QDialog(parent), withCloud_(withCloud) {
    setWindowTitle("Login " + caption);
    auto* form = new QFormLayout;
    const char* prompts[4] = {"Username", "Password:", "UID", "Cloud:"};
    const std::string* texts[4] = {&v.User, &v.Password, &v.UID, &v.Cloud};
    for (int i = 0; i < 4; ++i) {
        fields_[i] = new QLineEdit(QString::fromStdString(*texts[i]), this);
        fields_[i]->setMinimumWidth(320);
        // The Cloud box is always made, so fields_ always has four entries for values() and
        // field(). It joins the form only when withCloud is set.
        if (i < 3 || withCloud_) form->addRow(prompts[i], fields_[i]);
    }
    // A box outside any layout would still show as a loose child of the dialog, so it is hidden
    // when it gets no form row.
    if (!withCloud_) fields_[3]->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addWidget(buttons);
}

CloudLogin LoginDialog::values() const {
    CloudLogin v;
    v.User = fields_[0]->text().toStdString();
    v.Password = fields_[1]->text().toStdString();
    v.UID = fields_[2]->text().toStdString();
    // While the cloud box is hidden, this is the text it started from, unchanged.
    v.Cloud = fields_[3]->text().toStdString();
    return v;
}

void LoginDialog::accept() {
    const CloudLogin v = values();
    // Lengths count characters as typed, blanks included.
    if (!validateLogin(v.User, v.Password, v.UID)) return;
    QDialog::accept();
}

}  // namespace dalv::ui
