// The artwork queue: every way in (file and folder dialogs, drops, the demo sample), the
// duplicate rule, skipped-file reports, the rebuilt rows and removal.
#include <gtest/gtest.h>
#include <QColor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/preview_proxy.h"
#include "app/preview_stage.h"
#include "app/queue_icons.h"
#include "app/runtime_paths.h"
#include "app/vantoline_app.h"
#include "core/inspection.h"
#include "workflow_test_support.h"

namespace fs = std::filesystem;
using namespace workflow_test;

namespace {

// The per-user data folder is fixed when the program starts, from LOCALAPPDATA; this
// suite points it at a private folder before any other static object is built, so the
// demo sample never lands in the real user's folder.
const fs::path kDataHome = [] {
    // The process id keeps runs that overlap from sharing, and deleting, each other's folder.
    const fs::path dir =
        fs::temp_directory_path() / ("vantoline-queue-test-" + std::to_string(::getpid()));
    ::setenv("LOCALAPPDATA", dir.c_str(), 1);
    return dir;
}();

// The object below is built after kDataHome and so destroyed before it, while the path can still
// be read. The error_code form keeps a failed removal from throwing out of the destructor, which
// would end the program.
struct RemoveDataHome {
    ~RemoveDataHome() {
        std::error_code ignored;
        fs::remove_all(kDataHome, ignored);
    }
} remove_data_home;

QUrl file_url(const fs::path& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string()));
}

class QueueTest : public WindowTest {
  protected:
    fs::path image(const std::string& name, int w = 60, int h = 80) {
        return write_image(tmp.path() / name, w, h);
    }

    // Builds the event that a drop from a file manager would cause and hands it to the window
    // within the same call, so the mime data on the stack outlives its use.
    void drop(const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        deliver(event);
    }

    // Straight to the window's event handler: QApplication only routes drag events to
    // the target of a drag that its drag manager runs.
    void deliver(QEvent& event) { static_cast<QObject*>(window.get())->event(&event); }
};

TEST_F(QueueTest, ImagesDialogQueuesTheChosenFilesAndSelectsTheLastNewOne) {
    image("first.png");
    image("second.jpg", 90, 45);
    QString caption;
    QStringList filters;
    // The click below does not return until its dialog closes, so the answer has to be set up
    // first. The responder acts on the open dialog, and what it reads there is copied out for the
    // checks after the click.
    ModalResponder responder([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        caption = dialog->windowTitle();
        filters = dialog->nameFilters();
        dialog->setDirectory(QString::fromStdString(tmp.path().string()));
        // Several files are entered as one string of quoted names, the form the dialog's own name
        // field takes.
        dialog->selectFile(QStringLiteral("\"first.png\" \"second.jpg\""));
        // accept() is protected in QFileDialog, so it is called by name as a slot.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    button("+ Images")->click();

    EXPECT_EQ(responder.seen(), 1);
    EXPECT_EQ(caption, "Select Artwork Images");
    EXPECT_EQ(filters, QStringList({"Images (*.png *.jpg *.jpeg *.webp *.tif *.tiff *.bmp)",
                                    "All Files (*.*)"}));
    EXPECT_EQ(queued_titles(*window), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(window->selected_index, 1);
    EXPECT_EQ(window->queue_list->currentRow(), 1);
    EXPECT_EQ(window->title_input->text(), "second");
    EXPECT_EQ(window->status_label->text(), "Added 2 artwork(s) to queue.");
}

TEST_F(QueueTest, CancelledDialogsChangeNothing) {
    const QString before = window->status_label->text();
    ModalResponder responder;  // rejects every dialog
    button("+ Images")->click();
    button("+ Folder")->click();
    // Counting two dialogs shows that both buttons did open one; otherwise the unchanged state
    // would prove nothing.
    EXPECT_EQ(responder.seen(), 2);
    EXPECT_TRUE(window->artworks.empty());
    EXPECT_EQ(window->status_label->text(), before);
}

TEST_F(QueueTest, FolderDialogScansTheFolderInSortedOrder) {
    const fs::path folder = tmp.path() / "art";
    // Paths compare part by part: the folder a comes before a-b.png, so a/c.png is first. Compared
    // as plain text, a-b.png would lead, because '-' sorts before '/'.
    write_image(folder / "b.png", 30, 40);
    write_image(folder / "a" / "c.png", 30, 40);
    write_image(folder / "a-b.png", 30, 40);
    // The text file is passed over without a report: a message box would reach the responder and
    // fail its cast to a file dialog.
    write_junk(folder / "notes.txt");
    QString caption;
    ModalResponder responder([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        caption = dialog->windowTitle();
        dialog->setDirectory(QString::fromStdString(folder.string()));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    button("+ Folder")->click();

    EXPECT_EQ(caption, "Select Artwork Folder");
    EXPECT_EQ(queued_titles(*window), (std::vector<std::string>{"c", "a-b", "b"}));
    EXPECT_EQ(window->selected_index, 2);
    EXPECT_EQ(window->status_label->text(), "Added 3 artwork(s) to queue.");
}

TEST_F(QueueTest, RowsShowTitleSizeOrientationAndAThumbnailNeverEnlarged) {
    struct Case {
        const char* name;
        int w, h;
        const char* caption;
        QSize icon;
    };
    // Icons fit a 44 × 44 box and keep their shape: 60 × 80 becomes 33 × 44 and 90 × 45 becomes 44
    // × 22, while 20 × 30 stays as it is. A square picture counts as portrait.
    const Case cases[] = {
        {"tall.png", 60, 80, "tall\n60 × 80 px  •  Portrait", QSize(33, 44)},
        {"wide.jpg", 90, 45, "wide\n90 × 45 px  •  Landscape", QSize(44, 22)},
        {"square.png", 50, 50, "square\n50 × 50 px  •  Portrait", QSize(44, 44)},
        {"tiny.png", 20, 30, "tiny\n20 × 30 px  •  Portrait", QSize(20, 30)},
    };
    std::vector<fs::path> paths;
    for (const Case& c : cases) {
        paths.push_back(image(c.name, c.w, c.h));
    }
    window->_ingest_paths(paths);
    ASSERT_EQ(window->queue_list->count(), 4);
    for (int i = 0; i < 4; ++i) {
        const QListWidgetItem* row = window->queue_list->item(i);
        EXPECT_EQ(row->text(), QString::fromUtf8(cases[i].caption));
        EXPECT_EQ(row->icon().availableSizes(), QList<QSize>{cases[i].icon}) << cases[i].name;
    }
    EXPECT_EQ(window->queue_list->iconSize(), QSize(44, 44));
}

TEST_F(QueueTest, ARowWhoseFileCannotBeReadKeepsItsCaptionWithoutIcon) {
    const fs::path gone = image("gone.png");
    window->_ingest_paths({gone, image("kept.png")});
    fs::remove(gone);
    // Neither a cached proxy nor the icon the row had before may stand in for the deleted file.
    window->_proxy_cache.clear();
    window->_set_orientation("landscape");  // any edit rebuilds every row

    ASSERT_EQ(window->queue_list->count(), 2);
    EXPECT_TRUE(window->queue_list->item(0)->icon().isNull());
    EXPECT_TRUE(window->queue_list->item(0)->text().startsWith("gone\n"));
    EXPECT_FALSE(window->queue_list->item(1)->icon().isNull());
}

TEST_F(QueueTest, RowIconsStayApartFromTheProxyCacheWhichServesThePreviewAlone) {
    std::vector<fs::path> paths;
    // Thirty rows are more than the 24 the cache holds, so icons passing through it would have
    // emptied it on the way and left rows besides the selected one in it.
    for (int i = 0; i < 30; ++i) {
        // Each row's own width, so that an icon handed to the wrong row shows.
        paths.push_back(image("row" + std::to_string(100 + i) + ".png", 16 + i, 40));
    }
    window->_ingest_paths(paths);
    auto cached_rows = [&] {
        std::vector<int> rows;
        for (int i = 0; i < 30; ++i) {
            if (window->_proxy_cache.contains(paths[static_cast<std::size_t>(i)])) {
                rows.push_back(i);
            }
        }
        return rows;
    };
    // Only the preview of the selected last row went through the cache.
    EXPECT_EQ(cached_rows(), (std::vector<int>{29}));

    // A file that fails leaves its row without icon; the rest show what they showed.
    fs::remove(paths[2]);
    window->_set_orientation("landscape");
    EXPECT_EQ(cached_rows(), (std::vector<int>{29}));
    for (int i = 0; i < 30; ++i) {
        const QIcon icon = window->queue_list->item(i)->icon();
        EXPECT_EQ(icon.isNull(), i == 2) << i;
        if (i != 2) {
            // Widths 16 to 44 fit the box unchanged at height 40. Only the last row, 45 × 40, is
            // reduced: 40 × 44 / 45 = 39.1 gives 44 × 39.
            const QSize expected = i < 29 ? QSize(16 + i, 40) : QSize(44, 39);
            EXPECT_EQ(icon.availableSizes(), QList<QSize>{expected}) << i;
        }
    }
}

// The colour of the middle of row `row`'s icon.
QColor icon_colour(const VantolineApp& window, int row) {
    const QIcon icon = window.queue_list->item(row)->icon();
    const QImage image = icon.pixmap(icon.availableSizes().front()).toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

TEST_F(QueueTest, ARebuildShowsTheIconsItShowedWhileTheirFilesAreUnchanged) {
    // Uncompressed TIFFs of one size: a new colour leaves the file's byte count as it was.
    const fs::path art = write_image(tmp.path() / "art.tif", 30, 40, {200, 0, 0});
    const fs::path other = image("other.png");
    window->_ingest_paths({art, other});
    const auto written = fs::last_write_time(art);
    // The file now holds green, but its byte count is the same and the next line puts its old time
    // back, so by those signs it looks unchanged. A red icon after the rebuild therefore shows
    // that the old one was reused.
    write_image(art, 30, 40, {0, 200, 0});
    fs::last_write_time(art, written);
    window->_proxy_cache.clear();

    // Both edits in this test act on the selected row, the last one added, which is row 1. Row 0
    // is merely rebuilt along with it, so its caption stays Portrait.
    window->title_input->setText("renamed");
    window->_apply_item_meta();  // rebuilds every row
    EXPECT_EQ(icon_colour(*window, 0), QColor(200, 0, 0)) << "the file was read again";
    EXPECT_EQ(window->queue_list->item(0)->text().section('\n', 1),
              QString::fromUtf8("30 × 40 px  •  Portrait"));

    // Once the file shows a change, its icon is made from what it holds now.
    fs::last_write_time(art, written + std::chrono::seconds(5));
    // Only the time differs from the previous rebuild, as the green content was already there.
    // That alone has to make the icon be read anew.
    window->_proxy_cache.clear();
    window->_set_orientation("landscape");
    EXPECT_EQ(icon_colour(*window, 0), QColor(0, 200, 0));
    EXPECT_EQ(window->queue_list->item(1)->text(),
              QString::fromUtf8("renamed\n60 × 80 px  •  Landscape"));
}

TEST_F(QueueTest, IconsMadeFromTheScanLookLikeThoseMadeFromTheProxies) {
    // Large enough for the scan's 1/8-scale pictures to stand in for the proxies; one
    // is stored turned a quarter turn.
    const fs::path wide = fixtures::save(fixtures::gradient(1200, 800), tmp.path() / "wide.jpg");
    // Its 1/8-scale picture, 125 × 90, is still larger than the 44 × 44 icon box. The quarter turn
    // swaps the sides, so an icon that ignored it would already fail the size check.
    const fs::path turned = fixtures::jpeg_with_orientation(tmp.path() / "turned.jpg", 1000, 720);
    window->_ingest_paths({wide, turned});
    ASSERT_EQ(window->queue_list->count(), 2);
    for (int row = 0; row < 2; ++row) {
        const fs::path& path = window->artworks[static_cast<std::size_t>(row)].path;
        // The reference takes the long way: the file is read anew into a full proxy and the icon
        // is made from that, without the window.
        const QImage expected =
            _image_to_qpixmap(queue_icon_from_proxy(load_preview_proxy_uncached(path)))
                .toImage()
                .convertToFormat(QImage::Format_RGB888);
        const QIcon icon = window->queue_list->item(row)->icon();
        ASSERT_FALSE(icon.isNull()) << path;
        const QImage shown = icon.pixmap(icon.availableSizes().front())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB888);
        ASSERT_EQ(shown.size(), expected.size()) << path;
        int largest = 0;
        for (int y = 0; y < shown.height(); ++y) {
            // After the conversion to RGB888 each pixel is three bytes, so x counts channel bytes
            // and stops before the padding at the end of a line.
            for (int x = 0; x < shown.width() * 3; ++x) {
                largest = std::max(
                    largest, std::abs(shown.constScanLine(y)[x] - expected.constScanLine(y)[x]));
            }
        }
        // The two routes shrink the picture in different steps, so single channels may differ
        // slightly; up to 8 of 255 is allowed.
        EXPECT_LE(largest, 8) << path;
    }
}

TEST_F(QueueTest, DropIngestsLocalFilesAndFoldersInUrlOrderAndIgnoresWebLinks) {
    const fs::path folder = tmp.path() / "dropped";
    write_image(folder / "in-folder.png", 30, 40);
    const fs::path late = image("late.png");
    const fs::path early = image("early.png");
    // The order is neither alphabetical nor files first, so the expected titles can only come from
    // following the URLs one by one, with the folder's content put in at its place.
    drop({file_url(late), QUrl("https://example.com/art.png"), file_url(folder), file_url(early)});
    EXPECT_EQ(queued_titles(*window), (std::vector<std::string>{"late", "in-folder", "early"}));

    const QString before = window->status_label->text();
    drop({QUrl("https://example.com/a.png"), QUrl("ftp://example.com/b.png")});
    EXPECT_EQ(window->artworks.size(), 3U);
    EXPECT_EQ(window->status_label->text(), before);
}

TEST_F(QueueTest, DragEnterAcceptsOnlyDragsThatCarryUrls) {
    QMimeData with_urls;
    with_urls.setUrls({file_url(image("a.png"))});
    QDragEnterEvent url_drag(QPoint(5, 5), Qt::CopyAction, &with_urls, Qt::LeftButton,
                             Qt::NoModifier);
    deliver(url_drag);
    EXPECT_TRUE(url_drag.isAccepted());
    EXPECT_EQ(url_drag.dropAction(), Qt::CopyAction);

    QMimeData text_only;
    text_only.setText("hello");
    QDragEnterEvent text_drag(QPoint(5, 5), Qt::CopyAction, &text_only, Qt::LeftButton,
                              Qt::NoModifier);
    deliver(text_drag);
    EXPECT_FALSE(text_drag.isAccepted());
}

TEST_F(QueueTest, TheSameFileAgainIsIgnoredWithoutMessageOrSelectionChange) {
    const fs::path a = image("a.png");
    const fs::path b = image("b.png");
    window->_ingest_paths({a, b});
    // Adding the files selected row 1. Moving to row 0 makes it show if a repeated b were to
    // select its existing row.
    window->queue_list->setCurrentRow(0);
    window->status_label->setText("before");
    fs::create_symlink(b, tmp.path() / "link-to-b.png");

    ModalResponder responder;
    // A path with a dot in it, a symbolic link, the same path again and a folder holding them all
    // lead to files already queued, so the rule compares the files behind the paths and not their
    // spelling.
    window->_ingest_paths({tmp.path() / "." / "a.png"});
    window->_ingest_paths({tmp.path() / "link-to-b.png", a});
    drop({file_url(tmp.path())});  // the folder holds a, b and the link

    EXPECT_EQ(responder.seen(), 0);
    EXPECT_EQ(window->artworks.size(), 2U);
    EXPECT_EQ(window->selected_index, 0);
    EXPECT_EQ(window->status_label->text(), "before");
}

TEST_F(QueueTest, DistinctFilesWhoseNamesDifferOnlyInLetterCaseAreBothQueued) {
    // This needs a file system that tells the two names apart; otherwise the second write would
    // replace the first file.
    const fs::path upper = write_image(tmp.path() / "Art.png", 30, 40, {10, 20, 30});
    const fs::path lower = write_image(tmp.path() / "art.png", 40, 30, {200, 20, 30});
    window->_ingest_paths({upper});
    window->_ingest_paths({lower});
    ASSERT_EQ(window->artworks.size(), 2U);
    EXPECT_EQ(window->artworks[1].path, lower);
    EXPECT_EQ(window->artworks[1].width, 40);
}

TEST_F(QueueTest, SevenSkippedFilesShowTheFirstSixAndLeaveTheStatusAlone) {
    const fs::path folder = tmp.path() / "mixed";
    for (int i = 1; i <= 7; ++i) {
        write_junk(folder / ("bad" + std::to_string(i) + ".png"));
    }
    write_image(folder / "good.png", 30, 40);
    // The expected text is taken from the scan itself, so the test fixes how many warnings are
    // shown and in which order, but not how they are worded.
    const std::vector<std::string> warnings = vantoline_core::scan_paths({folder}).warnings;
    ASSERT_EQ(warnings.size(), 7U);
    QStringList expected;
    for (int i = 0; i < 6; ++i) {
        expected.push_back(QString::fromStdString(warnings[static_cast<std::size_t>(i)]));
    }

    window->_ingest_paths({image("earlier.png")});
    window->status_label->setText("before");
    QString title;
    QStringList texts;
    ModalResponder responder([&](QWidget* modal) {
        title = modal->windowTitle();
        texts = label_texts(modal);
        QPushButton* ok = button_captioned(modal, "OK");
        ASSERT_NE(ok, nullptr);
        ok->click();
    });
    window->_ingest_paths({folder});

    EXPECT_EQ(responder.seen(), 1);
    EXPECT_TRUE(texts.contains("Some files were skipped") || title == "Some files were skipped");
    EXPECT_TRUE(texts.contains(expected.join('\n'))) << texts.join(" | ").toStdString();
    EXPECT_FALSE(texts.join('\n').contains("bad7.png"));
    EXPECT_EQ(queued_titles(*window), (std::vector<std::string>{"earlier", "good"}));
    EXPECT_EQ(window->selected_index, 1);
    // One picture was added, yet the status keeps its text: with skipped files the box takes the
    // place of the usual count.
    EXPECT_EQ(window->status_label->text(), "before");
}

TEST_F(QueueTest, RemoveSelectsTheSameRowOrTheNewLastOne) {
    struct Case {
        int count;
        int selected;
        std::optional<int> expected_selection;
        std::vector<std::string> remaining;
    };
    // After a removal the selection is the smaller of the old row and the new last row: removing
    // row 2 of 3 gives min(2, 1) = 1, removing row 1 gives min(1, 1) = 1. Removing the only
    // picture leaves no selection, which the list widget reports as row -1.
    const Case cases[] = {
        {3, 2, 1, {"art0", "art1"}},
        {3, 0, 0, {"art1", "art2"}},
        {3, 1, 1, {"art0", "art2"}},
        {1, 0, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        window = std::make_unique<VantolineApp>();
        std::vector<fs::path> paths;
        for (int i = 0; i < c.count; ++i) {
            paths.push_back(image("art" + std::to_string(i) + ".png"));
        }
        window->_ingest_paths(paths);
        window->queue_list->setCurrentRow(c.selected);
        button("Remove")->click();

        EXPECT_EQ(queued_titles(*window), c.remaining);
        EXPECT_EQ(window->selected_index, c.expected_selection);
        EXPECT_EQ(window->queue_list->currentRow(), c.expected_selection.value_or(-1));
        if (c.expected_selection) {
            EXPECT_EQ(window->title_input->text(),
                      QString::fromStdString(
                          c.remaining[static_cast<std::size_t>(*c.expected_selection)]));
        } else {
            EXPECT_TRUE(window->dpi_badge->isHidden());
            EXPECT_TRUE(window->preview_stage->pixmap.isNull());
            EXPECT_EQ(window->preview_info->text(),
                      "Add wall art images or click \"Load Demo Sample\" to inspect framing.");
        }
    }
}

TEST_F(QueueTest, RemoveWithoutSelectionDoesNothing) {
    window->_ingest_paths({image("a.png"), image("b.png")});
    // The list widget still has a current row here. Remove goes by selected_index, so it must do
    // nothing.
    window->selected_index.reset();
    button("Remove")->click();
    EXPECT_EQ(window->artworks.size(), 2U);
}

TEST_F(QueueTest, DemoSampleIsWrittenEachTimeButQueuedOnce) {
    const fs::path demo = DATA_ROOT / "demo" / "Botanical_Arch_Sample.jpg";
    // This stops the test before the sample is written if the private data folder did not take
    // effect.
    ASSERT_EQ(DATA_ROOT, kDataHome / "Vantoline Studio");
    const QString loaded = QString::fromUtf8(
        "Loaded built-in 5400×7200 sample artwork. Switch ratios or click Export Print Pack.");

    button("Load Demo Sample")->click();
    ASSERT_EQ(window->artworks.size(), 1U);
    EXPECT_EQ(window->artworks[0].path, demo);
    EXPECT_EQ(window->artworks[0].width, 5400);
    EXPECT_EQ(window->artworks[0].height, 7200);
    EXPECT_EQ(window->status_label->text(), loaded);

    // Queueing another picture moves the selection to row 1 and replaces the status text, so the
    // checks below can tell what the second press does.
    window->_ingest_paths({image("other.png")});
    std::ofstream(demo, std::ios::trunc) << "x";  // the second press must write it again
    ModalResponder responder;
    button("Load Demo Sample")->click();
    EXPECT_EQ(responder.seen(), 0);
    EXPECT_GT(fs::file_size(demo), 100000U);
    EXPECT_EQ(window->artworks.size(), 2U);
    EXPECT_EQ(window->selected_index, 1);
    // Unlike other duplicates, the sample already queued does set the status again, though the
    // selection stays on the other picture.
    EXPECT_EQ(window->status_label->text(), loaded);
}

TEST_F(QueueTest, DemoSampleThatCannotBeWrittenQueuesNothingSilently) {
    // Checked first because the next line deletes the whole data folder, which must be the private
    // one.
    ASSERT_EQ(DATA_ROOT, kDataHome / "Vantoline Studio");
    fs::remove_all(DATA_ROOT);
    fs::create_directories(DATA_ROOT);
    // A plain file named demo keeps the folder of that name from being created, so the sample has
    // nowhere to go.
    std::ofstream(DATA_ROOT / "demo") << "a file where the folder should be";
    window->status_label->setText("before");
    ModalResponder responder;
    button("Load Demo Sample")->click();
    EXPECT_EQ(responder.seen(), 0);
    EXPECT_TRUE(window->artworks.empty());
    EXPECT_EQ(window->status_label->text(), "before");
    // Takes the blocking file away again, so that whichever test runs next in this process can
    // write the sample.
    fs::remove_all(DATA_ROOT);
}

}  // namespace
