#include "app/dialogs.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Every dialog button is styled by the application sheet through its `variant`; the
// property is set before the first show so that no re-polish is ever needed.
QPushButton* make_button(QWidget* parent, const QString& caption, const char* variant) {
    auto* button = new QPushButton(caption, parent);
    button->setProperty("variant", QString::fromLatin1(variant));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

AppDialog::AppDialog(QWidget* parent, const QString& title, const QString& message,
                     const QString& details, const QString& confirm, const QString& cancel,
                     const QString& alternate)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(440);
    setMaximumWidth(560);
    result_value = DialogResult::rejected();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 22, 24, 18);
    root->setSpacing(12);

    auto* heading = new QLabel(title, this);
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700; color: #16211d;"));
    root->addWidget(heading);

    auto* body = new QLabel(message, this);
    body->setWordWrap(true);
    body->setStyleSheet(QStringLiteral("font-size: 13px; color: #43504b; line-height: 1.45;"));
    root->addWidget(body);

    _details_box = nullptr;
    _details_btn = nullptr;
    if (!details.isEmpty()) {
        _details_btn = make_button(this, QStringLiteral("Show details"), "quiet");
        connect(_details_btn, &QPushButton::clicked, this, [this] { _toggle_details(); });
        // Left-aligned so the toggle keeps its own width instead of spanning the dialog.
        root->addWidget(_details_btn, 0, Qt::AlignLeft);

        _details_box = new QPlainTextEdit(details, this);
        _details_box->setReadOnly(true);
        _details_box->setFixedHeight(150);
        _details_box->setStyleSheet(QStringLiteral(
            "QPlainTextEdit { background: #f3f5f4; border: 1px solid #dce2df; border-radius: 8px; "
            "padding: 8px; font-family: Consolas, monospace; font-size: 11px; color: #36413d; }"));
        _details_box->hide();
        root->addWidget(_details_box);
    }

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: #e4e8e6;"));
    root->addWidget(rule);

    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    if (!alternate.isEmpty()) {
        QPushButton* alt_btn = make_button(this, alternate, "quiet");
        connect(alt_btn, &QPushButton::clicked, this,
                [this] { _finish(DialogResult::alternate()); });
        row->addWidget(alt_btn);
    }
    row->addStretch(1);
    if (!cancel.isEmpty()) {
        QPushButton* cancel_btn = make_button(this, cancel, "quiet");
        connect(cancel_btn, &QPushButton::clicked, this,
                [this] { _finish(DialogResult::rejected()); });
        row->addWidget(cancel_btn);
    }
    QPushButton* confirm_btn = make_button(this, confirm, "primary");
    // As the dialog's default button it takes Enter, and QDialog moves the initial focus
    // to it when the focus chain would otherwise start on another button.
    confirm_btn->setDefault(true);
    connect(confirm_btn, &QPushButton::clicked, this,
            [this] { _finish(DialogResult::confirmed()); });
    row->addWidget(confirm_btn);
    root->addLayout(row);
}

DialogResult AppDialog::show_dialog() {
    exec();
    // Escape and the window's close button reject without passing through _finish, so
    // the field still holds its initial "rejected".
    return result_value;
}

void AppDialog::_toggle_details() {
    if (_details_box == nullptr || _details_btn == nullptr) {
        return;
    }
    // The box's own hidden flag, not isVisible(): the latter is false for every child of
    // a dialog that is not on screen yet, which would make the toggle stick.
    const bool visible = _details_box->isHidden();
    _details_box->setVisible(visible);
    _details_btn->setText(visible ? QStringLiteral("Hide details")
                                  : QStringLiteral("Show details"));
    adjustSize();
}

void AppDialog::_finish(DialogResult value) {
    result_value = value;
    if (value) {
        accept();
    } else {
        reject();
    }
}
