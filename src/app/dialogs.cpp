#include "app/dialogs.h"

AppDialog::AppDialog(QWidget* parent, const QString&, const QString&, const QString&,
                     const QString&, const QString&, const QString&)
    : QDialog(parent) {}
DialogResult AppDialog::show_dialog() { return result_value; }
void AppDialog::_toggle_details() {}
void AppDialog::_finish(DialogResult value) { result_value = value; }
