// Test helper: answers the next modal AppDialog from a timer while the code under test
// sits in the dialog's own event loop.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>
#include <ostream>

#include "app/dialogs.h"

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

struct SeenDialog {
    QString title;
    QString message;
    QString details;
    QStringList buttons;
};

// Waits (polling every 10 ms) for a modal AppDialog, records what it shows into `seen`
// and presses the button captioned `press` (or closes it with Escape-like reject when
// `press` is empty).
inline void answer_next_dialog(std::shared_ptr<SeenDialog> seen, const QString& press) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, seen, press] {
        auto* dialog = qobject_cast<AppDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        seen->title = dialog->windowTitle();
        const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
        if (labels.size() >= 2) {
            seen->message = labels.at(1)->text();
        }
        if (dialog->_details_box != nullptr) {
            seen->details = dialog->_details_box->toPlainText();
        }
        QPushButton* target = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            seen->buttons << b->text();
            if (b->text() == press) {
                target = b;
            }
        }
        if (target != nullptr) {
            target->click();
        } else {
            dialog->reject();
        }
    });
    timer->start();
}

// Processes events until `done` answers true or `ms` milliseconds have passed.
inline bool wait_until(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
