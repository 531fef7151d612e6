// Export launch, progress, results and closing. The worker itself lives in
// export_worker.cpp; this file is the GUI side.
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#include "app/dialogs.h"
#include "app/export_worker.h"
#include "app/guarded.h"
#include "app/vantoline_app.h"
#include "core/util.h"

namespace {

// Runs the window's side of an export. The start handler turns the controls into options and
// launches the worker, which shares only a message queue and a cancel flag with the window. Ticks
// of the poll timer drain that queue: progress messages move the bar, and a done, cancelled or
// error message first returns the window to idle and then reports the outcome. Cancelling only
// raises the flag, so the export counts as running until its final message is taken. Closing
// drains the queue once before deciding whether to ask.
QString native_path_text(const std::filesystem::path& path) {
    return QDir::toNativeSeparators(QString::fromStdString(vantoline_core::path_to_utf8(path)));
}

QString completion_summary(const ExportMessage& m) {
    return QStringList{
        QString("Exported %1 artwork(s).").arg(m.result.artworks_exported),
        QString("ZIP packs created: %1").arg(m.result.zip_files_created.size()),
        QString("Files created: %1").arg(m.result.files_created.size()),
        QString("Output folder: ") + native_path_text(m.out_dir),
    }
        .join('\n');
}

// ZIP paths come first, then the warnings, one per line; with neither, the text is empty.
QString completion_details(const ExportMessage& m) {
    QStringList lines;
    for (const std::filesystem::path& zip : m.result.zip_files_created) {
        lines << native_path_text(zip);
    }
    for (const std::string& warning : m.result.warnings) {
        lines << QString::fromStdString(warning);
    }
    return lines.join('\n');
}

}  // namespace

void VantolineApp::_select_all_ratios() {
    for (auto& [key, box] : ratio_checks) {
        box->setChecked(true);
    }
}

void VantolineApp::_select_one_ratio() {
    for (auto& [key, box] : ratio_checks) {
        // Every box is written, so ratios ticked earlier are cleared, not just the active one set.
        box->setChecked(key == active_ratio_key);
    }
}

void VantolineApp::_browse_output() {
    const QString chosen =
        QFileDialog::getExistingDirectory(this, "Select Export Output Folder", QString());
    // A dismissed folder dialog returns an empty string, which leaves the typed folder as it was.
    if (!chosen.isEmpty()) {
        output_input->setText(QDir::toNativeSeparators(chosen));
    }
}

void VantolineApp::start_export() {
    if (_exporting) {
        return;
    }
    vantoline_core::ExportOptions options;
    // Walking the presets rather than the map gives the keys in preset order; the map would yield
    // them sorted by key text.
    for (const vantoline_core::RatioPreset& preset : vantoline_core::RATIO_PRESETS) {
        const auto it = ratio_checks.find(std::string(preset.key));
        if (it != ratio_checks.end() && it->second->isChecked()) {
            options.ratio_keys.emplace_back(preset.key);
        }
    }
    // Blanks alone count as no folder, so "   " selects the default one.
    const QString out_text = output_input->text().trimmed();
    options.output_dir = out_text.isEmpty() ? default_output_folder()
                                            : vantoline_core::utf8_to_path(out_text.toStdString());
    options.scale_preset = _current_scale_key();
    options.output_format = fmt_png_btn->isChecked() ? "png" : "jpg";
    options.jpg_quality = quality_slider->value();
    options.matte_color = matte_color;
    options.create_zip = zip_check->isChecked();
    options.max_zip_mb = 19.5;
    options.include_size_guide = guide_check->isChecked();
    options.include_listing_preview = listing_check->isChecked();
    options.shop_name = shop_input->text().toStdString();
    options.keep_loose_files = loose_check->isChecked();
    // The worker gets its own copies, so the window may go on editing its records.
    _launch_export_worker(artworks, std::move(options));
}

void VantolineApp::_launch_export_worker(std::vector<vantoline_core::ArtworkItem> artworks_snapshot,
                                         vantoline_core::ExportOptions options) {
    _exporting = true;
    // The same flag object serves every export, so a request left from an earlier cancel must be
    // cleared before the worker starts.
    _cancel_flag->clear();
    export_btn->setEnabled(false);
    cancel_btn->setEnabled(true);
    progress->setValue(0);
    status_label->setText("Exporting 300 DPI print pack...");
    start_export_worker(std::move(artworks_snapshot), std::move(options), _export_queue,
                        _cancel_flag);
}

void VantolineApp::_cancel_export() {
    if (!_exporting) {
        return;
    }
    // The buttons and _exporting stay as they are until _poll_export takes the worker's final
    // message.
    _cancel_flag->set();
    status_label->setText("Cancelling export...");
}

void VantolineApp::_poll_export() {
    // A result dialog runs a nested event loop in which the timer keeps firing; the tick
    // that opened it waits in it, so nested ticks leave the queue alone.
    if (_polling) {
        return;
    }
    _polling = true;
    // The destructor clears the flag on an exception too; left set, it would turn every later tick
    // away.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{_polling};

    while (std::optional<ExportMessage> message = _export_queue->try_take()) {
        switch (message->kind) {
            case ExportMessage::Kind::Progress:
                // The maximum goes first because QProgressBar ignores a value outside its range:
                // with a maximum of 10, a done of 15 out of 40 would be dropped. A total of 0
                // becomes 1, since a 0 to 0 range shows a busy bar.
                progress->setMaximum(std::max(1, message->total));
                progress->setValue(message->done);
                status_label->setText(QString::fromStdString(message->label));
                break;
            case ExportMessage::Kind::Done: {
                // Runs before the dialog, whose nested loop would otherwise go on with the window
                // still marked as exporting.
                _finish_export();
                AppDialog dialog(this, "Export Completed", completion_summary(*message),
                                 completion_details(*message), "Open Folder", "Close");
                if (dialog.show_dialog()) {
                    // A folder that cannot be opened (deleted meanwhile) is dropped silently.
                    (void)QDesktopServices::openUrl(QUrl::fromLocalFile(
                        QString::fromStdString(vantoline_core::path_to_utf8(message->out_dir))));
                }
                break;
            }
            case ExportMessage::Kind::Cancelled:
                _finish_export();
                // Set after the reset, replacing the "Cancelling export..." text.
                status_label->setText("Export cancelled.");
                break;
            case ExportMessage::Kind::Error: {
                _finish_export();
                AppDialog dialog(this, "Export Could Not Complete",
                                 QString::fromStdString(message->err_text));
                (void)dialog.show_dialog();
                break;
            }
        }
    }
}

void VantolineApp::_finish_export() {
    _exporting = false;
    export_btn->setEnabled(true);
    cancel_btn->setEnabled(false);
    progress->setValue(0);
    // A close question still open asks about an export that no longer runs: it goes,
    // answered as "Keep running", so the window stays and shows how the export ended.
    if (_close_question != nullptr) {
        _close_question->reject();
    }
}

void VantolineApp::closeEvent(QCloseEvent* event) {
    // An export whose final message is already waiting has ended: it is reported, not
    // asked about.
    run_guarded([this] { _poll_export(); });
    if (_exporting) {
        AppDialog dialog(this, "Cancel export and exit?", "An export is still running.", QString(),
                         "Exit", "Keep running");
        // Timer ticks continue inside the question's event loop, and this pointer lets
        // _finish_export dismiss it from there.
        _close_question = &dialog;
        // Declared after the dialog and so destroyed before it, which means the pointer never
        // outlives what it points to.
        struct Forget {
            AppDialog*& question;
            ~Forget() { question = nullptr; }
        } forget{_close_question};
        if (!dialog.show_dialog()) {
            event->ignore();
            return;
        }
        // Only requests the stop; the close does not wait here for the worker.
        _cancel_flag->set();
    }
    // Reached only when the window really closes; "Keep running" returns earlier with the timer
    // still draining messages.
    _poll_timer->stop();
    QMainWindow::closeEvent(event);
}
