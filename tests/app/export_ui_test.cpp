// The window's side of an export: launching from the controls, the worker's messages,
// the result dialogs, cancelling and closing.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <vips/vips8>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "app/export_worker.h"
#include "app/startup.h"
#include "app/vantoline_app.h"
#include "support/dialog_answer.h"

namespace fs = std::filesystem;
using vantoline_core::ArtworkItem;

namespace {

// Deletes whatever an earlier run left under the same name, so the existence checks in a test can
// only see files of the current run. The returned folder exists and is empty; a test that needs an
// output folder that does not exist yet appends a child such as "nested" or "never".
fs::path fresh_dir(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("vantoline_export_ui_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// A small textured JPEG on disk, queued as an artwork.
ArtworkItem make_artwork(const fs::path& dir, const std::string& title, int w = 120, int h = 150) {
    const fs::path file = dir / (title + ".jpg");
    // Band 0 of xyz() holds each pixel's x coordinate, which gives a horizontal ramp. The cast to
    // 8 bits clips, so in images wider than 256 pixels the columns from 255 on are all 255.
    vips::VImage img = vips::VImage::xyz(w, h).extract_band(0).cast(VIPS_FORMAT_UCHAR);
    // The right side is evaluated while img still has one band, so this yields three equal bands,
    // not four.
    img = img.bandjoin(img).bandjoin(img);
    img.write_to_file(file.c_str());
    return ArtworkItem{file, title, w, h, "auto", {}};
}

// Ticks exactly the given ratio checkbox.
void tick_only(VantolineApp& app, const std::string& key) {
    // Every box is set, not just the matching one, which clears the ticks the window starts with.
    // A key that matches no box, such as "none", leaves no ratio ticked.
    for (auto& [k, box] : app.ratio_checks) {
        box->setChecked(k == key);
    }
}

struct ExportUi : ::testing::Test {
    void SetUp() override {
        // The check takes no window, so a worker started through an earlier test's window counts
        // too. A fatal failure here skips the test body, while TearDown still runs.
        ASSERT_TRUE(wait_until([] { return !export_worker_running(); }));
        app = std::make_unique<VantolineApp>();
        ASSERT_NE(app->export_btn, nullptr) << "the export card is not built";
    }
    // The worker has to be gone before the window is destroyed. The wait uses EXPECT so that the
    // window is still released when it fails.
    void TearDown() override {
        // Never leave a worker behind for the next test.
        EXPECT_TRUE(wait_until([] { return !export_worker_running(); }, 60000));
        app.reset();
    }
    // A new window for each test; still null when SetUp stops at its first assertion.
    std::unique_ptr<VantolineApp> app;
};

}  // namespace

TEST_F(ExportUi, SuccessfulExportShowsTheSummaryAndDetails) {
    const fs::path src = fresh_dir("ok_src");
    // "nested" does not exist yet, so the export has to create the output folder itself.
    const fs::path out = fresh_dir("ok_out") / "nested";
    // The default 120 by 150 pixels give 120 / 11 = 10.9 and 150 / 14 = 10.7 pixels per inch,
    // which is the ~11 DPI in the expected warning.
    app->artworks.push_back(make_artwork(src, "Sunset"));
    tick_only(*app, "11x14");
    // The paths expected below have no surrounding blanks, so the text must be trimmed before it
    // is used as a folder.
    app->output_input->setText("  " + QString::fromStdString(out.string()) + "  ");

    auto seen = std::make_shared<SeenDialog>();
    // The answer is set up before the click so that it is in place when the summary opens during
    // the wait.
    answer_next_dialog(seen, "Close");
    app->export_btn->click();
    EXPECT_TRUE(app->_exporting);
    EXPECT_FALSE(app->export_btn->isEnabled());
    EXPECT_TRUE(app->cancel_btn->isEnabled());
    // Waits for both conditions because the checks below read the recorded dialog as well as the
    // restored buttons.
    ASSERT_TRUE(wait_until([&] { return !app->_exporting && !seen->title.isEmpty(); }));

    EXPECT_EQ(seen->title, "Export Completed");
    EXPECT_EQ(seen->message, QString("Exported 1 artwork(s).\nZIP packs created: 1\n"
                                     "Files created: 3\nOutput folder: ") +
                                 QString::fromStdString(out.string()));
    const fs::path zip = out / "Sunset_Vantoline.zip";
    // The archives first, then the warnings (this small source prints at ~11 DPI).
    EXPECT_EQ(seen->details, QString::fromStdString(zip.string()) +
                                 "\nSunset (11:14 Ratio): low source resolution (~11 DPI).");
    EXPECT_TRUE(seen->buttons.contains("Open Folder"));
    EXPECT_TRUE(fs::exists(zip));
    EXPECT_TRUE(fs::exists(out / "Sunset" / "Sunset - 11x14 Ratio (11x14 in).jpg"));
    EXPECT_TRUE(app->export_btn->isEnabled());
    EXPECT_FALSE(app->cancel_btn->isEnabled());
    // The bar goes back to 0 at the end, while the status line keeps the last progress text.
    EXPECT_EQ(app->progress->value(), 0);
    EXPECT_EQ(app->status_label->text(), "Packed ZIP for Sunset");
}

TEST_F(ExportUi, WithoutZipTheSummaryCountsNoPacksAndHasNoDetails) {
    const fs::path src = fresh_dir("nozip_src");
    const fs::path out = fresh_dir("nozip_out");
    // Large enough for 150 DPI at 11x14 in, so the export raises no warning.
    app->artworks.push_back(make_artwork(src, "Fern", 1650, 2100));
    tick_only(*app, "11x14");
    app->zip_check->setChecked(false);
    app->guide_check->setChecked(false);
    app->output_input->setText(QString::fromStdString(out.string()));

    auto seen = std::make_shared<SeenDialog>();
    answer_next_dialog(seen, "Close");
    app->start_export();
    ASSERT_TRUE(wait_until([&] { return !seen->title.isEmpty(); }));
    // The single file is the JPEG: with the ZIP and guide options off, the two other files counted
    // in the previous test are not made.
    EXPECT_TRUE(seen->message.contains("ZIP packs created: 0\nFiles created: 1\n"));
    // The details text is built from archive paths and warnings. This export has neither, so the
    // text is empty and the dialog offers no button for it.
    EXPECT_TRUE(seen->details.isEmpty());
    EXPECT_FALSE(seen->buttons.contains("Show details"));
}

TEST_F(ExportUi, ValidationErrorsArriveAsTheErrorDialogWithoutProgress) {
    struct Case {
        bool with_artwork;
        bool with_ratio;
        QString message;
    };
    const Case cases[] = {
        {false, true, "Add at least one artwork image before exporting."},
        {true, false, "Select at least one aspect ratio to export."},
    };
    const fs::path src = fresh_dir("invalid_src");
    for (const Case& c : cases) {
        // The window is shared by both rounds, so the artwork of the previous round has to go
        // first.
        app->artworks.clear();
        if (c.with_artwork) {
            app->artworks.push_back(make_artwork(src, "A"));
        }
        tick_only(*app, c.with_ratio ? "2x3" : "none");
        // "never" must still not exist afterwards: a rejected export may not create its output
        // folder.
        const fs::path out = fresh_dir("invalid_out") / "never";
        app->output_input->setText(QString::fromStdString(out.string()));
        // A new record for each round; a reused one would still hold the previous title and end
        // the wait at once.
        auto seen = std::make_shared<SeenDialog>();
        answer_next_dialog(seen, "OK");
        app->start_export();
        // _exporting must be false before the next round, because start_export() does nothing
        // while it is set.
        ASSERT_TRUE(wait_until([&] { return !seen->title.isEmpty() && !app->_exporting; }));
        EXPECT_EQ(seen->title, "Export Could Not Complete");
        EXPECT_EQ(seen->message, c.message);
        // The text set at launch is still there, which shows that no progress message replaced it.
        EXPECT_EQ(app->status_label->text(), "Exporting 300 DPI print pack...");
        EXPECT_EQ(app->progress->value(), 0);
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(ExportUi, CancelEndsWithTheStatusTextAndRestoresTheButtons) {
    const fs::path src = fresh_dir("cancel_src");
    for (int i = 0; i < 3; ++i) {
        app->artworks.push_back(make_artwork(src, "Art" + std::to_string(i)));
    }
    tick_only(*app, "11x14");
    app->output_input->setText(QString::fromStdString(fresh_dir("cancel_out").string()));
    app->start_export();
    // Pressed right after the launch, with three artworks queued, so that the worker still has
    // work left when the flag is set.
    app->cancel_btn->click();
    EXPECT_EQ(app->status_label->text(), "Cancelling export...");
    app->_cancel_export();  // a second press says the same and keeps the flag set
    EXPECT_EQ(app->status_label->text(), "Cancelling export...");
    EXPECT_TRUE(app->_cancel_flag->is_set());
    // The buttons and the final text change only once the window has handled the worker's last
    // message, not when Cancel is pressed.
    ASSERT_TRUE(wait_until([&] { return !app->_exporting; }));
    EXPECT_EQ(app->status_label->text(), "Export cancelled.");
    EXPECT_TRUE(app->export_btn->isEnabled());
    EXPECT_FALSE(app->cancel_btn->isEnabled());
}

TEST_F(ExportUi, CancelAndExportOutsideTheirStateDoNothing) {
    const QString before = app->status_label->text();
    // With no export running, this must leave the flag clear as well as the text unchanged.
    app->_cancel_export();
    EXPECT_EQ(app->status_label->text(), before);
    EXPECT_FALSE(app->_cancel_flag->is_set());

    // Only the flag is faked. No worker exists, so an empty queue and no running worker show that
    // start_export() returned early.
    app->_exporting = true;  // as if an export were running
    app->status_label->setText("busy");
    app->start_export();
    EXPECT_EQ(app->status_label->text(), "busy");
    EXPECT_TRUE(app->_export_queue->empty());
    EXPECT_FALSE(export_worker_running());
    // Takes the faked state back before the fixture destroys the window.
    app->_exporting = false;
}

TEST_F(ExportUi, EditsDuringAnExportDoNotReachIt) {
    const fs::path src = fresh_dir("snap_src");
    const fs::path out = fresh_dir("snap_out");
    app->artworks.push_back(make_artwork(src, "Original"));
    app->artworks.push_back(make_artwork(src, "Second"));
    tick_only(*app, "11x14");
    app->output_input->setText(QString::fromStdString(out.string()));
    auto seen = std::make_shared<SeenDialog>();
    answer_next_dialog(seen, "Close");
    // The edits follow as soon as this returns, so the worker's copy of the artworks and settings
    // must be complete by then.
    app->start_export();
    // The window goes on editing its own records while the worker runs.
    app->artworks[0].title = "Renamed";
    app->artworks[0].orientation = "landscape";
    app->artworks[0].framing_for("11x14").mode = "matte";
    app->artworks.erase(app->artworks.begin() + 1);
    ASSERT_TRUE(wait_until([&] { return !seen->title.isEmpty(); }));
    EXPECT_TRUE(seen->message.startsWith("Exported 2 artwork(s)."));
    EXPECT_TRUE(fs::exists(out / "Original" / "Original - 11x14 Ratio (11x14 in).jpg"));
    // The second artwork was erased from the window's list, yet its archive is still made.
    EXPECT_TRUE(fs::exists(out / "Second_Vantoline.zip"));
    EXPECT_FALSE(fs::exists(out / "Renamed"));
    const vips::VImage written = vips::VImage::new_from_file(
        (out / "Original" / "Original - 11x14 Ratio (11x14 in).jpg").c_str());
    // 11 in at 300 DPI is 3300 pixels. Had the change to landscape reached the worker, the width
    // would be 14 x 300 = 4200.
    EXPECT_EQ(written.width(), 3300);  // portrait, as it was when the export started
}

// The queue is filled and polled by hand, without a worker. No event loop runs between the calls,
// so the poll timer cannot take a message in between.
TEST_F(ExportUi, AllWaitingMessagesAreAppliedInOneTick) {
    for (const auto& [done, total, label] :
         {std::tuple{1, 0, "one"}, std::tuple{2, 5, "two"}, std::tuple{3, 7, "three"}}) {
        ExportMessage m;
        m.kind = ExportMessage::Kind::Progress;
        m.done = done;
        m.total = total;
        m.label = label;
        app->_export_queue->put(m);
    }
    app->_poll_export();
    EXPECT_TRUE(app->_export_queue->empty());
    // One poll empties the queue in order, so the last message decides what shows: 3 of 7 and
    // "three".
    EXPECT_EQ(app->progress->maximum(), 7);
    EXPECT_EQ(app->progress->value(), 3);
    EXPECT_EQ(app->status_label->text(), "three");

    ExportMessage zero;
    zero.kind = ExportMessage::Kind::Progress;
    zero.total = 0;
    app->_export_queue->put(zero);
    app->_poll_export();
    // A total of 0 is raised to 1, since a QProgressBar with the range 0 to 0 shows a busy
    // animation instead of a value.
    EXPECT_EQ(app->progress->maximum(), 1);
    app->_poll_export();  // an empty queue changes nothing
    EXPECT_EQ(app->progress->maximum(), 1);
}

TEST_F(ExportUi, OneRatioAndAllRatioButtons) {
    app->active_ratio_key = "iso";
    // Ticking everything first means that the single choice below has to clear the other boxes,
    // not just tick its own.
    app->_select_all_ratios();
    for (auto& [k, box] : app->ratio_checks) {
        EXPECT_TRUE(box->isChecked()) << k;
    }
    app->_select_one_ratio();
    for (auto& [k, box] : app->ratio_checks) {
        EXPECT_EQ(box->isChecked(), k == "iso") << k;
    }
}

TEST_F(ExportUi, ClosingDuringAnExportAsksFirst) {
    const fs::path src = fresh_dir("close_src");
    for (int i = 0; i < 4; ++i) {
        app->artworks.push_back(make_artwork(src, "C" + std::to_string(i), 300, 300));
    }
    tick_only(*app, "2x3");
    app->scale_combo->setCurrentIndex(1);  // full scale: long enough to close during it
    app->output_input->setText(QString::fromStdString(fresh_dir("close_out").string()));
    app->show();
    app->start_export();

    auto keep = std::make_shared<SeenDialog>();
    // Must come before close(), which does not return until the question is answered; that is why
    // the checks after it need no wait.
    answer_next_dialog(keep, "Keep running");
    app->close();
    EXPECT_EQ(keep->title, "Cancel export and exit?");
    EXPECT_EQ(keep->message, "An export is still running.");
    EXPECT_TRUE(app->isVisible());
    // The timer has to go on after "Keep running", as polling is what brings the worker's later
    // messages to the window.
    EXPECT_TRUE(app->_poll_timer->isActive());
    EXPECT_FALSE(app->_cancel_flag->is_set());

    auto exit = std::make_shared<SeenDialog>();
    answer_next_dialog(exit, "Exit");
    app->close();
    EXPECT_FALSE(app->isVisible());
    // After "Exit" the window stops polling and only asks the worker to cancel. The worker may
    // still be running here; TearDown waits for it.
    EXPECT_FALSE(app->_poll_timer->isActive());
    EXPECT_TRUE(app->_cancel_flag->is_set());
}

// Watches the modal dialogs while it lives: records each one's title once and hands it
// to `act`, which may press a button or leave it open.
class DialogWatch {
  public:
    // A modal dialog runs its own event loop, in which this timer keeps firing, so dialogs are
    // seen even while the test is blocked inside close(). The connection ends with timer_, a
    // member, so the captured this stays valid for every tick.
    explicit DialogWatch(std::function<void(AppDialog&)> act) : act_(std::move(act)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<AppDialog*>(QApplication::activeModalWidget());
            // The cast gives null both when no modal widget is open and when the open one is not
            // an AppDialog.
            if (dialog == nullptr || dialog == last_) {
                return;
            }
            // Set before act_ runs: act_ may close the dialog or start a nested event loop, and a
            // tick during that must not hand over the same dialog again.
            last_ = dialog;
            titles << dialog->windowTitle();
            act_(*dialog);
        });
        timer_.start(5);
    }
    QStringList titles;

  private:
    std::function<void(AppDialog&)> act_;
    QTimer timer_;
    // Compared by address only and not dereferenced after its own tick, since the dialog may be
    // gone by then.
    AppDialog* last_ = nullptr;
};

// Builds the message that ends an export, so that a test can put it in the queue itself without
// running a worker.
ExportMessage final_message(ExportMessage::Kind kind) {
    ExportMessage m;
    m.kind = kind;
    m.out_dir = fs::temp_directory_path();
    return m;
}

TEST_F(ExportUi, TheCloseQuestionGoesWhenTheExportEndsMeanwhile) {
    app->show();
    app->_exporting = true;  // as if an export ran; its final message is posted below
    // The question stays unanswered; the export ends while it is open, and the summary
    // that follows is closed.
    QPointer<AppDialog> question;
    // Recorded in the callback and checked after close() has returned.
    bool question_shown_with_summary = false;
    DialogWatch watch([&](AppDialog& dialog) {
        if (dialog.windowTitle() == "Cancel export and exit?") {
            question = &dialog;
            // Posted while the question is open, so it can only be picked up by a poll that runs
            // inside the question's own event loop.
            app->_export_queue->put(final_message(ExportMessage::Kind::Done));
            // Never hang on a question that stays.
            QTimer::singleShot(5000, &dialog, [&dialog] { dialog.reject(); });
        } else if (dialog.windowTitle() == "Export Completed") {
            // The QPointer turns null when the question is deleted, so both a hidden and a deleted
            // question count as gone.
            question_shown_with_summary = question != nullptr && question->isVisible();
            QPushButton* close = nullptr;
            for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
                close = b->text() == "Close" ? b : close;
            }
            // Inside a lambda this returns from the callback only; the test itself goes on.
            ASSERT_NE(close, nullptr);
            close->click();
        }
    });
    // Returns only after the question and the summary are both gone; the watcher handles the two
    // dialogs meanwhile.
    app->close();
    EXPECT_EQ(watch.titles, (QStringList{"Cancel export and exit?", "Export Completed"}));
    EXPECT_FALSE(question_shown_with_summary) << "the question outlived the export";
    // The question was answered as "Keep running": nothing cancelled, the window open.
    EXPECT_TRUE(app->isVisible());
    EXPECT_FALSE(app->_exporting);
    EXPECT_FALSE(app->_cancel_flag->is_set());
    EXPECT_TRUE(app->_poll_timer->isActive());
    EXPECT_EQ(app->_close_question, nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // With nothing running, closing asks nothing.
    app->close();
    EXPECT_FALSE(app->isVisible());
    // Still the two titles from the first close, so the second one opened no dialog.
    EXPECT_EQ(watch.titles.size(), 2);
}

TEST_F(ExportUi, ClosingAfterTheExportEndedButBeforeItsMessageWasShownAsksNothing) {
    app->show();
    app->_exporting = true;
    // The message is queued but no event loop has run since, so close() has to empty the queue
    // itself before it decides whether to ask.
    app->_export_queue->put(final_message(ExportMessage::Kind::Cancelled));
    // Rejects a question that appears after all, so that the test fails on the recorded title
    // instead of hanging.
    DialogWatch watch([](AppDialog& dialog) { dialog.reject(); });
    app->close();
    EXPECT_TRUE(watch.titles.isEmpty()) << watch.titles.join(", ").toStdString();
    EXPECT_FALSE(app->isVisible());
    // Shows that the queued message was applied during close(), not thrown away.
    EXPECT_EQ(app->status_label->text(), "Export cancelled.");
    EXPECT_FALSE(app->_cancel_flag->is_set());
}

TEST(ExportUiProcess, ExitingDuringALongExportNeitherWaitsNorCrashes) {
    // The variable marks the child process; skipping there keeps a child from forking again.
    if (std::getenv("VANTOLINE_EXIT_CHILD") != nullptr) {
        GTEST_SKIP() << "child role runs in ExitChild";
    }
    // What is tested is the end of a whole process, so the test binary runs again as a child and
    // its exit status is judged here.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("VANTOLINE_EXIT_CHILD", "1", 1);
        // On Linux this link names the running binary, so the child does not depend on the working
        // directory or on how the tests were started.
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        execl(self.c_str(), self.c_str(), "--gtest_filter=ExportUiProcess.ExitChild", nullptr);
        // Reached only when execl() fails. _exit() leaves without running the exit handlers
        // inherited from the parent, and 127 fails the status check there.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A crash ends the child by a signal, not by an exit status, so it is reported separately.
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
    // Status 0 needs a clean return from the event loop with the worker still running; the child
    // leaves with 3 when the export had already ended.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ExportUiProcess, ExitChild) {
    if (std::getenv("VANTOLINE_EXIT_CHILD") == nullptr) {
        GTEST_SKIP() << "runs only as the child of ExitingDuringALongExportNeitherWaitsNorCrashes";
    }
    const fs::path src = fresh_dir("exit_src");
    auto* window = new VantolineApp();  // the process ends before the window is destroyed
    for (int i = 0; i < 6; ++i) {
        window->artworks.push_back(make_artwork(src, "Big" + std::to_string(i), 600, 900));
    }
    // All ratios of six artworks at full scale, to keep the worker busy well past the moment the
    // window closes.
    window->_select_all_ratios();
    window->scale_combo->setCurrentIndex(1);
    window->output_input->setText(QString::fromStdString(fresh_dir("exit_out").string()));
    window->show();
    window->start_export();
    answer_next_dialog(std::make_shared<SeenDialog>(), "Exit");
    // The delay lets the export get under way inside exec(). close() then opens the question,
    // which the answer set up above meets with "Exit".
    QTimer::singleShot(300, window, [window] { window->close(); });
    // Returns when the last window has closed, Qt's default for ending the event loop.
    const int rc = QApplication::exec();
    // Checked right after the loop ends: the case only counts when the worker is still running as
    // the process leaves.
    if (!export_worker_running()) {
        // The export ended before the window closed, so nothing was proven.
        leave_process(3);
    }
    leave_process(rc);
}
