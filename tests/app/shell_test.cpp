// The main window right after construction, its icon, and the start-up steps that
// prepare the application object.
#include <gtest/gtest.h>
#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/startup.h"
#include "app/theme.h"
#include "app/vantoline_app.h"

namespace fs = std::filesystem;

namespace {

// The colour in the middle of an icon drawn at 16 px; a null icon gives an invalid one.
QColor icon_colour(const QIcon& icon) {
    if (icon.isNull()) {
        // A default QColor is invalid and equals no real colour, so a missing icon cannot be
        // mistaken for a drawn one.
        return {};
    }
    const QImage img = icon.pixmap(16, 16).toImage();
    // The centre is taken from the real image size, because pixmap() may return fewer pixels than
    // asked for, or more on a high-density screen.
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

// One flat colour survives any scaling, so the middle pixel identifies the file. The helper
// returns void because ASSERT_TRUE needs that; a failure leaves this function but not the calling
// test.
void write_solid(const fs::path& file, const QColor& colour, const char* format) {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(colour);
    ASSERT_TRUE(img.save(QString::fromStdString(file.string()), format)) << file;
}

}  // namespace

TEST(MainWindow, StateRightAfterConstruction) {
    VantolineApp window;
    EXPECT_EQ(window.windowTitle(), "Vantoline Studio 0.9.0");
    EXPECT_EQ(window.size(), QSize(1300, 840));
    // At least 1080 x 720, and as wide as the built rows need in the current fonts.
    EXPECT_EQ(window.minimumHeight(), 720);
    EXPECT_GE(window.minimumWidth(), 1080);
    EXPECT_GE(window.minimumWidth(), window.minimumSizeHint().width());
    EXPECT_EQ(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_TRUE(window.acceptDrops());
    EXPECT_EQ(window.parent(), nullptr);
    EXPECT_FALSE(window.isVisible());  // main shows it

    EXPECT_TRUE(window.artworks.empty());
    EXPECT_FALSE(window.selected_index.has_value());
    EXPECT_EQ(window.active_ratio_key, "2x3");
    EXPECT_EQ(window.matte_color, "#FFFFFF");
    EXPECT_TRUE(window._proxy_cache.empty());
    ASSERT_NE(window._export_queue, nullptr);
    EXPECT_TRUE(window._export_queue->empty());
    ASSERT_NE(window._cancel_flag, nullptr);
    EXPECT_FALSE(window._cancel_flag->is_set());
    EXPECT_FALSE(window._exporting);
    EXPECT_FALSE(window._syncing_controls);
    EXPECT_NE(window.centralWidget(), nullptr);

    ASSERT_NE(window._poll_timer, nullptr);
    EXPECT_EQ(window._poll_timer->parent(), &window);
    EXPECT_EQ(window._poll_timer->interval(), 80);
    EXPECT_FALSE(window._poll_timer->isSingleShot());
    EXPECT_TRUE(window._poll_timer->isActive());
}

TEST(MainWindow, PollTimerKeepsTickingWithAnEmptyQueue) {
    VantolineApp window;
    int ticks = 0;
    QEventLoop loop;
    // The loop serves as the connection's context, so the lambda, which refers to local variables,
    // is disconnected when the loop is destroyed. That happens before the window goes.
    QObject::connect(window._poll_timer, &QTimer::timeout, &loop, [&] {
        if (++ticks == 3) {
            loop.quit();
        }
    });
    // If the timer stopped after its first tick, the loop would end here and the count would fail,
    // instead of the test hanging.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // fail-safe, not a timing check
    loop.exec();
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(window._poll_timer->isActive());
    EXPECT_TRUE(window._export_queue->empty());
    EXPECT_FALSE(window._exporting);
}

TEST(MainWindow, ChannelOutlivesTheWindow) {
    // A worker holds its own references; it may still report after the window is gone.
    std::shared_ptr<ExportQueue> queue;
    std::shared_ptr<CancelFlag> flag;
    {
        // The inner block ends the window's life while the two shared pointers keep the queue and
        // the flag alive.
        VantolineApp window;
        queue = window._export_queue;
        flag = window._cancel_flag;
    }
    flag->set();
    ExportMessage cancelled;
    cancelled.kind = ExportMessage::Kind::Cancelled;
    queue->put(cancelled);
    EXPECT_TRUE(flag->is_set());
    ASSERT_TRUE(queue->try_take().has_value());
    // One message went in, so the second attempt comes back empty at once; nothing is duplicated
    // or waited for.
    EXPECT_FALSE(queue->try_take().has_value());
}

TEST(AppIcon, PrefersIcoThenPngRegularFilesOnly) {
    const QColor ico_colour(200, 30, 30);
    const QColor png_colour(30, 30, 200);
    // Rows list which files exist and whose colour must win. The .ico has priority, and the .png
    // is used if there is no regular .ico file.
    const struct {
        const char* name;
        bool ico;
        bool ico_is_folder;
        bool png;
        QColor expected;  // invalid: the earlier icon stays
    } cases[] = {
        {"both", true, false, true, ico_colour},
        {"png only", false, false, true, png_colour},
        {"ico is a folder", false, true, true, png_colour},
        {"ico only", true, false, false, ico_colour},
        {"neither", false, false, false, QColor()},
    };
    VantolineApp window;
    for (const auto& c : cases) {
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        // Blanks in the folder name show that the path reaches the image loader unchanged.
        const fs::path root = fs::path(tmp.path().toStdString()) / "resources with blanks";
        fs::create_directories(root / "assets");
        if (c.ico) {
            write_solid(root / "assets" / "app_icon.ico", ico_colour, "ICO");
        }
        if (c.ico_is_folder) {
            // A folder passes a plain existence test, so this case needs a check for a regular
            // file to fall through to the .png.
            fs::create_directories(root / "assets" / "app_icon.ico");
        }
        if (c.png) {
            write_solid(root / "assets" / "app_icon.png", png_colour, "PNG");
        }
        // A marker icon shows whether anything was replaced.
        QPixmap marker(16, 16);
        marker.fill(Qt::green);
        window.setWindowIcon(QIcon(marker));
        // The application icon needs its own marker: it is shared by the whole process and would
        // otherwise carry over from the previous case.
        QApplication::setWindowIcon(QIcon(marker));

        window._apply_app_icon(root);
        const QColor want = c.expected.isValid() ? c.expected : QColor(Qt::green);
        // Both icons are read while the temporary folder still exists, because QIcon may load a
        // file only when it is first drawn.
        EXPECT_EQ(icon_colour(window.windowIcon()), want) << c.name;
        EXPECT_EQ(icon_colour(QApplication::windowIcon()), want) << c.name;
    }
}

TEST(AppIcon, OurIcoGivesEverySize) {
    VantolineApp window;
    // Three steps up from tests/app/shell_test.cpp lead to the project root, which holds assets.
    // The path recorded at build time must still be valid when the test runs.
    window._apply_app_icon(fs::path(__FILE__).parent_path().parent_path().parent_path());
    QList<int> sizes;
    for (const QSize& s : window.windowIcon().availableSizes()) {
        sizes << s.width();
    }
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (QList<int>{16, 32, 48, 64, 128, 256}));
}

TEST(StartUp, ReusesTheRunningApplicationAndThemesIt) {
    // Qt allows one application object per process, and the test program already has it.
    auto* running = qobject_cast<QApplication*>(QCoreApplication::instance());
    ASSERT_NE(running, nullptr);
    int argc = 1;
    // A writable array, since argv takes non-const characters; the list ends in a null pointer as
    // it would in main.
    char name[] = "VantolineStudio";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QApplication> owned;
    QApplication& app = take_or_create_application(argc, argv, owned);
    EXPECT_EQ(&app, running);
    // The owner stays empty when an existing application is reused. Filling it would delete the
    // running application at the end of this test.
    EXPECT_EQ(owned, nullptr);

    apply_theme(app);
    EXPECT_EQ(app.styleSheet(), _resolved_stylesheet());
    // A style sheet wraps the style in a proxy; without it the base shows through.
    app.setStyleSheet(QString());
    EXPECT_EQ(QApplication::style()->name(), "fusion");
    // Two different roles are read from the inactive and disabled groups, where a palette set for
    // the active group alone would show other colours.
    EXPECT_EQ(QApplication::palette().color(QPalette::Inactive, QPalette::Highlight),
              QColor("#17755d"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Disabled, QPalette::Window),
              QColor("#f3f5f4"));
}

TEST(StartUp, FailureBeforeTheEventLoopEndsWithStatusOne) {
    // Without a usable display platform Qt cannot start; the program must neither
    // crash nor hang, but end at once with status 1.
    QProcess program;
    // The child gets the full environment with one variable replaced, so it still finds its
    // libraries and fails for the intended reason.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "no-such-platform");
    program.setProcessEnvironment(env);
    program.start(VANTOLINE_STUDIO_EXE, {});
    // False means that the program did not start or was still running after a minute.
    ASSERT_TRUE(program.waitForFinished(60000));
    // Checked along with the code because an exit code has no meaning after a crash, and Qt's own
    // fatal error would abort the process.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
}

TEST(StartUp, ReleaseBuildsKeepQtsPlatformChatterOffTheTerminal) {
#ifndef NDEBUG
    GTEST_SKIP() << "debug builds pass Qt's messages on";
#else
    // Without a runtime folder Qt warns while the application object starts: chatter
    // that a release build must not print.
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("XDG_RUNTIME_DIR");
    program.setProcessEnvironment(env);
    program.start(VANTOLINE_STUDIO_EXE, {});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The window is up within a fraction of this; the program runs until it is ended.
    EXPECT_FALSE(program.waitForFinished(2500));
    program.kill();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.readAllStandardError().toStdString(), "");
#endif
}
