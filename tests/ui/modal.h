// Answering the modal dialogs a widget test runs into.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

// Answers the next modal dialog of type D from inside its own event loop:
// waits for it to open, then hands it to `answer`.
template <class D>
void answerNext(std::function<void(D*)> answer) {
    auto* poll = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, tries, answer] {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        if (!d && ++*tries < 500) return;
        poll->stop();
        poll->deleteLater();
        if (d) answer(d);
    });
    poll->start(10);
}

// Clicks the button `which` of the next message box and records its text.
inline void answerMessageBox(QString* text, QMessageBox::StandardButton which = QMessageBox::Ok) {
    answerNext<QMessageBox>([text, which](QMessageBox* box) {
        if (text) *text = box->windowTitle() + "|" + box->text();
        box->button(which)->click();
    });
}
