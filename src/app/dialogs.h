// The modal message dialog used for every message, question and report.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;

// What closed an AppDialog: the confirm button, the cancel button / a plain close, or
// the third ("alternate") button. The alternate answer counts as true in a truth test.
class DialogResult {
  public:
    enum class Kind { Rejected, Confirmed, Alternate };
    constexpr DialogResult() = default;
    constexpr explicit DialogResult(Kind kind) : kind_(kind) {}
    static constexpr DialogResult rejected() { return DialogResult(Kind::Rejected); }
    static constexpr DialogResult confirmed() { return DialogResult(Kind::Confirmed); }
    static constexpr DialogResult alternate() { return DialogResult(Kind::Alternate); }
    constexpr Kind kind() const { return kind_; }
    constexpr bool is_alternate() const { return kind_ == Kind::Alternate; }
    constexpr explicit operator bool() const { return kind_ != Kind::Rejected; }
    constexpr bool operator==(const DialogResult&) const = default;

  private:
    Kind kind_ = Kind::Rejected;
};

class AppDialog : public QDialog {
    Q_OBJECT

  public:
    // A modal dialog with a heading, a wrapped message, optional hidden details and up
    // to three buttons. Empty `details`, `cancel` or `alternate` leave that part out.
    AppDialog(QWidget* parent, const QString& title, const QString& message,
              const QString& details = QString(), const QString& confirm = QStringLiteral("OK"),
              const QString& cancel = QString(), const QString& alternate = QString());

    // Runs the dialog modally and returns what closed it.
    DialogResult show_dialog();

    // Shows or hides the details box and re-fits the dialog.
    void _toggle_details();

    // Records the answer and closes the dialog (accept for true / alternate).
    void _finish(DialogResult value);

    DialogResult result_value;
    QPlainTextEdit* _details_box = nullptr;
    QPushButton* _details_btn = nullptr;
};
