// The live preview: empty state, DPI badge, information line, pan slider states, the
// preview's size, the proxy cache and the error line.
#include <gtest/gtest.h>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QSlider>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/preview_proxy.h"
#include "app/preview_stage.h"
#include "app/vantoline_app.h"
#include "core/presets.h"
#include "workflow_test_support.h"

namespace fs = std::filesystem;
using namespace workflow_test;

namespace {

const QString kBadgeBase =
    QStringLiteral("font-size: 11px; font-weight: 700; padding: 3px 10px; border-radius: 10px; ");

class PreviewTest : public WindowTest {
  protected:
    // Queues a record of the given pixel size whose file is a small picture of the same
    // shape: the badge and the sizes follow the record, the picture comes from the file.
    void queue_record(int width, int height, int file_w, int file_h, const char* name = "art.png") {
        vantoline_core::ArtworkItem item;
        item.path = write_image(tmp.path() / name, file_w, file_h);
        item.title = "art";
        item.width = width;
        item.height = height;
        // The record goes straight into the list, past the scan and the duplicate rule of
        // _ingest_paths, so its size may disagree with the file's. Reloading with the new last
        // index selects it and refreshes the preview, so tests can check the labels right after
        // this call.
        window->artworks.push_back(item);
        window->_reload_queue(static_cast<int>(window->artworks.size()) - 1);
    }
};

TEST_F(PreviewTest, EmptyStateHidesTheBadgeShowsTheHintAndKeepsSliderStates) {
    // The two sliders start in opposite states, so a refresh that set both the same way would fail
    // one of the checks below.
    window->slider_x->setEnabled(false);
    window->slider_y->setEnabled(true);
    window->_refresh_preview();
    EXPECT_TRUE(window->dpi_badge->isHidden());
    EXPECT_EQ(window->preview_info->text(),
              "Add wall art images or click \"Load Demo Sample\" to inspect framing.");
    EXPECT_TRUE(window->preview_stage->pixmap.isNull());
    EXPECT_FALSE(window->preview_stage->crop_enabled);
    EXPECT_FALSE(window->slider_x->isEnabled());
    EXPECT_TRUE(window->slider_y->isEnabled());
}

TEST_F(PreviewTest, BadgeColourFollowsTheEffectiveDpiAtItsThresholds) {
    // A 3:4 record at 3:4 "medium" prints 12 in wide, so the DPI is width / 12.
    struct Case {
        int width;
        int dpi;
        const char* label;
        const char* style;
    };
    // Each pair straddles a limit: 3360 / 12 = 280 is still sharp and 3348 / 12 = 279 is not; 1800
    // / 12 = 150 is still fair and 1788 / 12 = 149 is not. All widths divide by 3, so the 3:4
    // height is exact.
    const Case cases[] = {
        {3360, 280, "Sharp (300 DPI ready)", "background: #e4f3ed; color: #156d56;"},
        {3348, 279, "Good (light upscale)", "background: #fef3dc; color: #9c5700;"},
        {1800, 150, "Fair (moderate upscale)", "background: #fef3dc; color: #9c5700;"},
        {1788, 149, "Low source resolution", "background: #fde8e8; color: #a82d2d;"},
    };
    for (const Case& c : cases) {
        window = std::make_unique<VantolineApp>();
        window->ratio_tab_buttons.at("3x4")->click();
        // The file is only 30 × 40; a DPI taken from it instead of the record would be 30 / 12 =
        // 2.5.
        queue_record(c.width, c.width * 4 / 3, 30, 40);
        EXPECT_FALSE(window->dpi_badge->isHidden());
        EXPECT_EQ(window->dpi_badge->text(),
                  QString::fromUtf8("~%1 DPI  •  %2").arg(c.dpi).arg(QString::fromUtf8(c.label)));
        EXPECT_EQ(window->dpi_badge->styleSheet(), kBadgeBase + c.style) << c.dpi;
    }
}

TEST_F(PreviewTest, PanSlidersAreEnabledOnlyAlongTheAxisWithSlack) {
    struct Case {
        const char* ratio;
        const char* mode;
        bool x;
        bool y;
    };
    // The record is 3:4. A 2:3 crop keeps the full height and 4800 of the 5400 columns, so it can
    // move sideways; a 4:5 crop keeps the full width and 6750 of the 7200 rows, so it can move up
    // and down. A matte shows the whole picture and leaves nothing to pan.
    const Case cases[] = {
        {"3x4", "crop", false, false},  {"2x3", "crop", true, false},
        {"4x5", "crop", false, true},   {"2x3", "matte", false, false},
        {"4x5", "matte", false, false},
    };
    queue_record(5400, 7200, 540, 720);
    for (const Case& c : cases) {
        // Framing is kept per ratio, so the mode is set for the ratio about to be shown, before
        // the click that redraws the preview from it.
        window->artworks[0].framing_for(c.ratio).mode = c.mode;
        window->ratio_tab_buttons.at(c.ratio)->click();
        EXPECT_EQ(window->slider_x->isEnabled(), c.x) << c.ratio << " " << c.mode;
        EXPECT_EQ(window->slider_y->isEnabled(), c.y) << c.ratio << " " << c.mode;
        // This follows the mode alone: for 3:4 in crop mode it is true although both sliders are
        // disabled.
        EXPECT_EQ(window->preview_stage->crop_enabled, std::string(c.mode) == "crop");
    }
}

TEST_F(PreviewTest, AspectsWithinTheToleranceLeaveBothSlidersDisabled) {
    // 2:3 is 0.6667; 0.6710 is 0.0043 wider and 0.6620 is 0.0047 taller.
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{671, 1000}, {662, 1000}}) {
        window = std::make_unique<VantolineApp>();
        // At 671 × 1000 an exact 2:3 crop would leave about 4 columns to pan over, at 662 × 1000
        // about 7 rows. Such small slack counts as none. A new window starts on 2:3, so no tab is
        // clicked.
        queue_record(w, h, w / 10, h / 10);
        EXPECT_FALSE(window->slider_x->isEnabled()) << w;
        EXPECT_FALSE(window->slider_y->isEnabled()) << w;
    }
}

TEST_F(PreviewTest, InformationLineWritesSizesInchesAndFits) {
    queue_record(5400, 7200, 540, 720);
    EXPECT_EQ(window->preview_info->text(),
              QString::fromUtf8("2:3 Ratio  •  Output: 4800 × 7200 px (16×24 in @ 300 DPI)  •  "
                                "Fits: 4x6, 8x12, 12x18, 16x24 in"));
    window->ratio_tab_buttons.at("iso")->click();
    EXPECT_EQ(
        window->preview_info->text(),
        QString::fromUtf8("ISO A-Series  •  Output: 4962 × 7017 px (16.54×23.39 in @ 300 DPI)  •  "
                          "Fits: A5, A4, A3, A2"));
}

TEST_F(PreviewTest, PreviewFitsA640BoxAndSmallTargetsAreEnlarged) {
    struct Case {
        const char* ratio;
        const char* orientation;
        int scale_index;
        int record_w, record_h;
        QSize expected;
    };
    // The longer side becomes 640 and the other follows, rounded: 7200 × 640 / 10800 = 426.7 gives
    // 427. The 16 × 24 target is enlarged by the same rule.
    const Case cases[] = {
        {"2x3", "portrait", 1, 5400, 7200, QSize(427, 640)},   // 7200 x 10800
        {"2x3", "landscape", 1, 5400, 7200, QSize(640, 427)},  // 10800 x 7200
        {"3x4", "landscape", 0, 5400, 7200, QSize(640, 480)},  // 4800 x 3600
        {"1x1", "auto", 1, 5400, 7200, QSize(640, 640)},       // 6000 x 6000
        {"2x3", "auto", 2, 16, 24, QSize(427, 640)},           // native: 16 x 24
    };
    for (const Case& c : cases) {
        window = std::make_unique<VantolineApp>();
        window->scale_combo->setCurrentIndex(c.scale_index);
        queue_record(c.record_w, c.record_h, 30, 40);
        // Writing the field tells the window nothing; the click below redraws the preview. It must
        // do so even when its tab is already the current one, as in the 2:3 landscape case on a
        // new window.
        window->artworks[0].orientation = c.orientation;
        window->ratio_tab_buttons.at(c.ratio)->click();
        EXPECT_EQ(window->preview_stage->pixmap.size(), c.expected)
            << c.ratio << " " << c.orientation;
    }
}

TEST_F(PreviewTest, PreviewShowsTheSameFramingAsTheRenderer) {
    // Left half red, right half blue: fully panned to the right the 2:3 crop of a 3:4
    // picture sees blue at its right edge and, in matte mode, a white border appears.
    const fs::path path = tmp.path() / "halves.png";
    {
        // Adding the colour to the black bands yields floating-point pixels, so the joined image
        // is cast back to 8 bits. It is also tagged as sRGB, since a three-band image from black()
        // is not marked as colour.
        const vips::VImage left =
            vips::VImage::black(270, 720, vips::VImage::option()->set("bands", 3)) +
            std::vector<double>{255, 0, 0};
        const vips::VImage right =
            vips::VImage::black(270, 720, vips::VImage::option()->set("bands", 3)) +
            std::vector<double>{0, 0, 255};
        left.join(right, VIPS_DIRECTION_HORIZONTAL)
            .cast(VIPS_FORMAT_UCHAR)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
            .write_to_file(path.c_str());
    }
    window->_ingest_paths({path});
    // The 2:3 crop of this 540 × 720 picture is 480 wide. Panned fully right it covers columns 60
    // to 539, of which the first 210 are red, so the colours meet near x = 187 of the 427 shown.
    window->preview_stage->on_pan_delta(-1.0, 0.0);
    QImage shown = window->preview_stage->pixmap.toImage();
    ASSERT_EQ(shown.size(), QSize(427, 640));
    EXPECT_EQ(shown.pixelColor(2, 320), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(424, 320), QColor(0, 0, 255));

    window->matte_mode_btn->click();
    shown = window->preview_stage->pixmap.toImage();
    // At half height a 3:4 picture merely fitted into 2:3 would reach the left edge, with white
    // only above and below it. White here means the matte leaves a margin at the sides too.
    EXPECT_EQ(shown.pixelColor(2, 320), QColor(255, 255, 255));
    EXPECT_FALSE(window->preview_stage->crop_enabled);
}

TEST_F(PreviewTest, ProxyIsReducedToAThousandBoxAndKeepsAlpha) {
    struct Case {
        const char* name;
        int w, h;
        std::vector<double> colour;
        int proxy_w, proxy_h, bands;
    };
    // The longer side is limited to 1000, so 1200 × 1600 shrinks to 750 × 1000, while smaller
    // pictures keep their size. Grey is widened to three bands and alpha stays as a fourth.
    const Case cases[] = {
        {"big.jpg", 1200, 1600, {10, 20, 30}, 750, 1000, 3},
        {"small.png", 800, 600, {10, 20, 30}, 800, 600, 3},
        {"alpha.png", 40, 30, {10, 20, 30, 128}, 40, 30, 4},
        {"grey.png", 40, 30, {90}, 40, 30, 3},
    };
    for (const Case& c : cases) {
        const fs::path path = write_image(tmp.path() / c.name, c.w, c.h, c.colour);
        const vips::VImage proxy = window->_load_preview_proxy(path);
        EXPECT_EQ(proxy.width(), c.proxy_w) << c.name;
        EXPECT_EQ(proxy.height(), c.proxy_h) << c.name;
        EXPECT_EQ(proxy.bands(), c.bands) << c.name;
        EXPECT_EQ(proxy.format(), VIPS_FORMAT_UCHAR) << c.name;
    }
}

TEST_F(PreviewTest, CachedProxiesAreNeverReadAgainAndThe25thPathEmptiesTheCache) {
    const fs::path first = write_image(tmp.path() / "p0.png", 20, 20);
    const vips::VImage proxy = window->_load_preview_proxy(first);
    // With the file gone, only the cache can answer the second call. Equal image pointers show
    // that it hands out the same image, not a second copy.
    fs::remove(first);
    EXPECT_EQ(window->_load_preview_proxy(first).get_image(), proxy.get_image());

    // These 23 paths join p0 to fill the cache with 24. The next new path empties it and is then
    // stored as the sole entry.
    for (int i = 1; i < 24; ++i) {
        window->_load_preview_proxy(
            write_image(tmp.path() / ("p" + std::to_string(i) + ".png"), 20, 20));
    }
    EXPECT_EQ(window->_proxy_cache.size(), 24U);
    const fs::path last = write_image(tmp.path() / "p24.png", 20, 20);
    window->_load_preview_proxy(last);
    ASSERT_EQ(window->_proxy_cache.size(), 1U);
    EXPECT_TRUE(window->_proxy_cache.contains(last));
    EXPECT_THROW(window->_load_preview_proxy(first), std::exception);
    EXPECT_EQ(window->_proxy_cache.size(), 1U);  // nothing is cached for a failed read
}

TEST_F(PreviewTest, ProxiesReadAheadAreHandedOutOnceAndOnlyForUnchangedFiles) {
    const fs::path a = write_image(tmp.path() / "a.png", 30, 20);
    const fs::path b = write_image(tmp.path() / "b.png", 40, 20);
    const fs::path c = write_image(tmp.path() / "c.png", 50, 20);
    const fs::path missing = tmp.path() / "missing.png";
    ProxyReadAhead ahead;
    ahead.read_only({a, b, c, missing});
    // Reading runs in the background; without the wait the files could still be unread when b is
    // rewritten, and the check on b would prove nothing about stale readings.
    ahead.wait();
    write_image(b, 45, 20);            // changed since it was read
    // Each call names the whole set wanted from now on, so leaving c out drops what was read for
    // it. Being listed again does not make the old reading of b valid.
    ahead.read_only({a, b, missing});  // c is forgotten

    const std::optional<vips::VImage> first = ahead.take(a);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->width(), 30);
    EXPECT_FALSE(ahead.take(a).has_value());
    EXPECT_FALSE(ahead.take(b).has_value());
    EXPECT_FALSE(ahead.take(c).has_value());
    EXPECT_FALSE(ahead.take(missing).has_value());
}

TEST_F(PreviewTest, RowsNextToTheSelectedOneAreReadAheadWithoutTouchingTheCache) {
    std::vector<fs::path> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(write_image(tmp.path() / ("art" + std::to_string(i) + ".png"), 30 + i, 20));
    }
    window->_ingest_paths(paths);
    window->queue_list->setCurrentRow(1);
    // Rows 0 and 2 are the neighbours of row 1. Waiting makes sure row 0 was read at its first
    // width of 30 before the file is replaced, so the 60 found later can come only from a new
    // read.
    window->_proxy_read_ahead.wait();
    EXPECT_EQ(window->_proxy_cache.size(), 2U);  // rows 3 and 1, which the preview showed
    EXPECT_FALSE(window->_proxy_cache.contains(paths[0]));
    EXPECT_FALSE(window->_proxy_cache.contains(paths[2]));

    write_image(paths[0], 60, 20);  // changed after it was read ahead
    window->queue_list->setCurrentRow(0);
    ASSERT_TRUE(window->_proxy_cache.contains(paths[0]));
    EXPECT_EQ(window->_proxy_cache.at(paths[0]).width(), 60);
}

TEST_F(PreviewTest, DeletedFileShowsThePreviewErrorButKeepsTheBadge) {
    queue_record(5400, 7200, 54, 72);
    fs::remove(window->artworks[0].path);
    // queue_record already drew the preview and cached the picture. Without this the tab click
    // would draw it from the cache and not notice the deleted file.
    window->_proxy_cache.clear();
    window->ratio_tab_buttons.at("3x4")->click();

    EXPECT_TRUE(window->preview_info->text().startsWith("Preview error: "))
        << window->preview_info->text().toStdString();
    EXPECT_GT(window->preview_info->text().size(), QString("Preview error: ").size());
    EXPECT_TRUE(window->preview_stage->pixmap.isNull());
    EXPECT_FALSE(window->preview_stage->crop_enabled);
    EXPECT_FALSE(window->dpi_badge->isHidden());
    EXPECT_EQ(window->dpi_badge->text(), QString::fromUtf8("~450 DPI  •  Sharp (300 DPI ready)"));
}

TEST_F(PreviewTest, InvalidMatteColourIsReportedOnTheInformationLine) {
    queue_record(5400, 7200, 54, 72);
    window->_set_matte_color("#GG0000");
    EXPECT_EQ(window->preview_info->text(), "Preview error: Invalid color code: #GG0000");
    EXPECT_TRUE(window->preview_stage->pixmap.isNull());
    window->_set_matte_color("#181A1B");
    EXPECT_FALSE(window->preview_stage->pixmap.isNull());
    EXPECT_TRUE(window->preview_info->text().startsWith("2:3 Ratio"));
}

}  // namespace
