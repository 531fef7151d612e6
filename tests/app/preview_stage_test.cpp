// The framing stage: drags that become crop-offset deltas, cursors, and what it paints;
// and the conversion of library images into pixmaps.
#include <gtest/gtest.h>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMouseEvent>
#include <QPixmap>

#include <cstdint>
#include <utility>
#include <vector>

#include "app/preview_stage.h"
#include "support/image_fixtures.h"

namespace {

// One reported pan step, in fractions of the scale divisor and not in pixels.
struct Delta {
    double dx;
    double dy;
};

// A stage that records every pan delta it reports.
class StageTest : public ::testing::Test {
  protected:
    // Declared before stage because the stage's callback writes into it: members are built in this
    // order and destroyed in reverse, so the vector outlives the stage.
    std::vector<Delta> deltas;
    PreviewStage stage{[this](double dx, double dy) { deltas.push_back({dx, dy}); }};

    static QPixmap solid(int w, int h, const QColor& colour) {
        QPixmap pm(w, h);
        pm.fill(colour);
        return pm;
    }

    // Follows Qt's convention: button is the one that changed, held is the state after the event.
    // A press therefore lists its button in both, a release leaves held empty, and a move has no
    // changed button but the left one held.
    void send(QEvent::Type type, Qt::MouseButton button, QPointF pos,
              Qt::MouseButtons held = Qt::NoButton) {
        QMouseEvent event(type, pos, stage.mapToGlobal(pos), button, held, Qt::NoModifier);
        // sendEvent delivers before it returns, so tests can check the stage on the next line
        // without running an event loop or showing the widget.
        QApplication::sendEvent(&stage, &event);
    }
    void press(QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
        send(QEvent::MouseButtonPress, button, pos, button);
    }
    void move(QPointF pos) { send(QEvent::MouseMove, Qt::NoButton, pos, Qt::LeftButton); }
    void release(QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
        send(QEvent::MouseButtonRelease, button, pos);
    }

    // grab() renders the widget even when it is not on screen. RGB32 gives pixel() opaque values
    // that can be compared directly with colours.
    QImage painted() { return stage.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST_F(StageTest, StartsEmptyAndCropEnabledWithAnOpenHand) {
    EXPECT_EQ(stage.minimumSize(), QSize(360, 360));
    EXPECT_EQ(stage.cursor().shape(), Qt::OpenHandCursor);
    EXPECT_TRUE(stage.pixmap.isNull());
    EXPECT_TRUE(stage.crop_enabled);
    EXPECT_FALSE(stage._dragging);
    EXPECT_EQ(stage._last_pos, QPoint(0, 0));
    // With tracking off, Qt delivers real mouse moves only while a button is down. The events sent
    // by this fixture bypass that filter.
    EXPECT_FALSE(stage.hasMouseTracking());
}

// The open hand needs both a picture and crop mode. Passing an empty pixmap gives the arrow,
// although a fresh stage without a picture starts with the open hand.
TEST_F(StageTest, CursorFollowsPictureAndCropFlag) {
    struct Case {
        bool with_pixmap;
        bool crop;
        Qt::CursorShape cursor;
    };
    const Case cases[] = {
        {true, true, Qt::OpenHandCursor},
        {true, false, Qt::ArrowCursor},
        {false, true, Qt::ArrowCursor},
        {false, false, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        stage.set_preview(c.with_pixmap ? solid(20, 10, Qt::red) : QPixmap(), c.crop);
        EXPECT_EQ(stage.cursor().shape(), c.cursor) << c.with_pixmap << c.crop;
        EXPECT_EQ(stage.crop_enabled, c.crop);
        EXPECT_EQ(stage.pixmap.isNull(), !c.with_pixmap);
    }
}

TEST_F(StageTest, OnlyALeftPressOnACroppablePictureStartsADrag) {
    stage.resize(700, 520);
    struct Case {
        const char* name;
        bool with_pixmap;
        bool crop;
        Qt::MouseButton button;
        bool drags;
    };
    const Case cases[] = {
        {"left on a picture in crop mode", true, true, Qt::LeftButton, true},
        {"no picture", false, true, Qt::LeftButton, false},
        {"matte mode", true, false, Qt::LeftButton, false},
        {"right button", true, true, Qt::RightButton, false},
        {"middle button", true, true, Qt::MiddleButton, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        deltas.clear();
        stage.set_preview(c.with_pixmap ? solid(200, 100, Qt::red) : QPixmap(), c.crop);
        // Taken after set_preview, which chooses the cursor itself; a refused press must then
        // leave that cursor alone.
        const Qt::CursorShape before = stage.cursor().shape();
        press({100, 100}, c.button);
        EXPECT_EQ(stage._dragging, c.drags);
        EXPECT_EQ(stage.cursor().shape(), c.drags ? Qt::ClosedHandCursor : before);
        // Sent for the refused rows too, where a move with the left button held must still report
        // nothing because no drag was started.
        move({152, 100});
        EXPECT_EQ(deltas.size(), c.drags ? 1u : 0u);
        release({152, 100}, c.button);
        EXPECT_FALSE(stage._dragging);
    }
}

// Each delta is measured from the previous position, not from the press, and its sign is turned
// round: 52 px to the right gives -52 / 208 = -0.25, then 104 px down gives -104 / 208 = -0.5.
TEST_F(StageTest, MovesReportNegatedDeltasOverTheScaleDivisor) {
    stage.resize(700, 520);  // scale_div = max(120, 520 * 0.4) = 208
    stage.set_preview(solid(200, 100, Qt::red), true);
    // The stored position is whole pixels. With 100.4 kept as it is, the first move would be 51.6
    // px and not give exactly -0.25.
    press({100.4, 200.6});  // rounds to (100, 201)
    EXPECT_EQ(stage._last_pos, QPoint(100, 201));
    move({152, 201});
    move({152, 305});
    move({152, 305});
    ASSERT_EQ(deltas.size(), 3u);
    EXPECT_DOUBLE_EQ(deltas[0].dx, -0.25);
    EXPECT_DOUBLE_EQ(deltas[0].dy, 0.0);
    EXPECT_DOUBLE_EQ(deltas[1].dx, 0.0);
    EXPECT_DOUBLE_EQ(deltas[1].dy, -0.5);
    EXPECT_DOUBLE_EQ(deltas[2].dx, 0.0);  // no threshold: an idle move still reports
    EXPECT_DOUBLE_EQ(deltas[2].dy, 0.0);
    EXPECT_EQ(stage._last_pos, QPoint(152, 305));
}

TEST_F(StageTest, ScaleDivisorFollowsTheStageSizeAboveItsFloor) {
    struct Case {
        QSize size;
        double scale_div;
    };
    // The divisor is 0.4 of the shorter side: 360 gives 144 and 520 gives 208. In the last row the
    // height of 300 is raised to the 360 minimum, so the result is 144 and not the floor of 120.
    const Case cases[] = {
        {{360, 360}, 144.0},  // the minimum size
        {{700, 520}, 208.0},
        {{1000, 300}, 144.0},  // the minimum size wins over a smaller request
    };
    for (const Case& c : cases) {
        deltas.clear();
        stage.resize(c.size);
        stage.set_preview(solid(50, 50, Qt::red), true);
        press({50, 50});
        // 36 px right and 36 px up, so dx is negative and dy positive: at 144 they are -0.25 and
        // 0.25.
        move({86, 14});
        release({86, 14});
        ASSERT_EQ(deltas.size(), 1u);
        EXPECT_DOUBLE_EQ(deltas[0].dx, -36.0 / c.scale_div) << c.size.width();
        EXPECT_DOUBLE_EQ(deltas[0].dy, 36.0 / c.scale_div) << c.size.width();
    }
}

TEST_F(StageTest, ReleaseOfAnyButtonEndsTheDrag) {
    stage.resize(700, 520);
    stage.set_preview(solid(200, 100, Qt::red), true);
    press({100, 100});
    // The drag began with the left button, yet letting go of the right one ends it, and the
    // following move reports nothing.
    release({100, 100}, Qt::RightButton);
    EXPECT_FALSE(stage._dragging);
    EXPECT_EQ(stage.cursor().shape(), Qt::OpenHandCursor);
    move({200, 100});
    EXPECT_TRUE(deltas.empty());
}

TEST_F(StageTest, NewPreviewsDuringADragKeepItGoing) {
    stage.resize(700, 520);
    stage.set_preview(solid(200, 100, Qt::red), true);
    press({100, 100});
    // Even an empty preview in mid-drag must not cancel it: the next move of 52 px still reports
    // -52 / 208 = -0.25.
    stage.set_preview(QPixmap(), true);
    EXPECT_TRUE(stage._dragging);
    move({100, 152});
    ASSERT_EQ(deltas.size(), 1u);
    EXPECT_DOUBLE_EQ(deltas[0].dy, -0.25);
    // The drag outlives the switch to matte mode too, so the release has to choose its cursor from
    // the current crop flag and not from the one at the press.
    stage.set_preview(solid(200, 100, Qt::red), false);
    release({100, 152});
    EXPECT_EQ(stage.cursor().shape(), Qt::ArrowCursor);  // the drag ended in matte mode
}

// A stage 604 x 504 has a backdrop 600 x 500 at (2, 2) and a picture area of 552 x 452.
constexpr int kStageW = 604;
constexpr int kStageH = 504;
const QColor kBackdrop("#eae7df");
const QColor kAccent("#17755d");

// Sum of the three channel differences, 0 to 765, ignoring alpha. The limits in the tests are on
// this sum: backdrop (234, 231, 223) and accent (23, 117, 93) are 211 + 114 + 130 = 455 apart, so
// a limit of 6 or 10 cannot confuse them.
int distance(QRgb a, const QColor& b) {
    return std::abs(qRed(a) - b.red()) + std::abs(qGreen(a) - b.green()) +
           std::abs(qBlue(a) - b.blue());
}

TEST_F(StageTest, EmptyStageShowsTheBackdropDashedBoxAndHint) {
    stage.resize(kStageW, kStageH);
    const QImage image = painted();
    EXPECT_LT(distance(image.pixel(40, 40), kBackdrop), 6);
    // The dashed box runs along x = 30 (rect.x 2 + 28); somewhere on it the pen shows.
    int dashes = 0;
    // Counting over 380 rows avoids relying on where a dash begins. A solid line would score all
    // 380, and a missing one 0.
    for (int y = 60; y < 440; ++y) {
        dashes += distance(image.pixel(30, y), kBackdrop) > 30 ? 1 : 0;
    }
    EXPECT_GT(dashes, 20);
    EXPECT_LT(dashes, 380) << "the box is dashed, not solid";
    // The hint is written in the middle of the box, in dark grey on the backdrop.
    int ink = 0;
    for (int y = 200; y < 300; ++y) {
        for (int x = 100; x < 500; ++x) {
            // The wide limit of 60 also accepts the softened edges of letters, while the count
            // above 100 does not depend on the exact font.
            ink += distance(image.pixel(x, y), QColor("#5b6863")) < 60 ? 1 : 0;
        }
    }
    EXPECT_GT(ink, 100);
}

TEST_F(StageTest, SmallPictureIsEnlargedToFitAndFramed) {
    // The picture area allows 552 / 200 = 2.76 across and 452 / 100 = 4.52 down. The smaller
    // factor wins, giving 552 x 276, and the height left over is split into (500 - 276) / 2 = 112.
    stage.resize(kStageW, kStageH);
    stage.set_preview(solid(200, 100, Qt::red), false);
    const QImage image = painted();
    // Scaled to 552 x 276 at (2 + 24, 2 + 112): frame_rect spans x 26..577, y 114..389.
    EXPECT_EQ(image.pixel(300, 250), QColor(Qt::red).rgb());
    // This corner and the next are sampled 2 px inside the picture's edge, clear of the frame line
    // drawn over it.
    EXPECT_EQ(image.pixel(28, 116), QColor(Qt::red).rgb());
    EXPECT_EQ(image.pixel(575, 387), QColor(Qt::red).rgb());
    EXPECT_LT(distance(image.pixel(26, 250), kAccent), 10) << "left frame";
    EXPECT_LT(distance(image.pixel(300, 114), kAccent), 10) << "top frame";
    // Above and to the left there must be bare backdrop, because the shadow is shifted right and
    // down.
    EXPECT_LT(distance(image.pixel(300, 110), kBackdrop), 6) << "above the picture";
    EXPECT_LT(distance(image.pixel(22, 250), kBackdrop), 6) << "left of the picture";
    // The shadow falls 4 px right and 6 px down: darker backdrop below the frame.
    const QRgb shadow = image.pixel(300, 393);
    // The backdrop's red is 234, so the two checks allow 195 to 223: dark enough to be seen, light
    // enough to be a soft shadow. Row 393 lies below the picture's last row, 389, but within the 6
    // px shift.
    EXPECT_LT(qRed(shadow), kBackdrop.red() - 10);
    EXPECT_GT(qRed(shadow), kBackdrop.red() - 40);
}

TEST_F(StageTest, PictureIsCentredByFloorDivision) {
    // 600 - 451 leaves 149: the picture starts at 2 + 74 (not 2 + 75).
    stage.resize(kStageW, kStageH);
    // The height of 452 fills the area exactly, so the scale is 1 and the odd width survives. An
    // even remainder would not tell floor from rounding up.
    stage.set_preview(solid(451, 452, Qt::red), true);
    const QImage image = painted();
    EXPECT_LT(distance(image.pixel(74, 250), kBackdrop), 6);
    // The frame line reaches one column outside the picture's start at 76. Were the picture to
    // start at 77, column 75 would still be backdrop.
    EXPECT_LT(distance(image.pixel(75, 250), kAccent), 10);
    EXPECT_EQ(image.pixel(77, 250), QColor(Qt::red).rgb());
    // On the right the frame's last column is 76 + 451 - 1 = 526.
    EXPECT_LT(distance(image.pixel(526, 250), kAccent), 10);
    EXPECT_EQ(image.pixel(524, 250), QColor(Qt::red).rgb());
}

// Light pixels on the first vertical third line of a black 552 x 276 picture
// (gx = int(26 + 552 / 3) = 210).
int grid_pixels(const QImage& image) {
    int light = 0;
    // These 264 rows stay inside the picture's 114 to 389, away from the light frame at top and
    // bottom, so only the grid can count.
    for (int y = 120; y < 384; ++y) {
        light += qGray(image.pixel(210, y)) > 40 ? 1 : 0;
    }
    return light;
}

TEST_F(StageTest, ThirdsGridShowsOnlyWhileDraggingInCropMode) {
    stage.resize(kStageW, kStageH);
    stage.set_preview(solid(200, 100, Qt::black), true);
    EXPECT_EQ(grid_pixels(painted()), 0);
    // The press alone turns the grid on; no move is needed. The bounds of 40 and 250 out of 264
    // rows tell a dashed line from none and from a solid one.
    press({300, 250});
    const int while_dragging = grid_pixels(painted());
    EXPECT_GT(while_dragging, 40);
    EXPECT_LT(while_dragging, 250) << "the grid is dashed";
    // The horizontal line at gy = int(114 + 276 / 3) = 206 shows too.
    EXPECT_GT(qGray(painted().pixel(300, 206)) + qGray(painted().pixel(305, 206)) +
                  qGray(painted().pixel(310, 206)),
              40);
    stage.set_preview(solid(200, 100, Qt::black), false);
    EXPECT_EQ(grid_pixels(painted()), 0) << "matte mode shows no grid";
    // The drag is still active after the visit to matte mode, so it is the release that must
    // remove the grid here.
    stage.set_preview(solid(200, 100, Qt::black), true);
    release({300, 250});
    EXPECT_EQ(grid_pixels(painted()), 0);
}

// Each row holds six interleaved pixels, so bytes must have 6 * bands entries: 18 for RGB, 24 for
// RGBA and 6 for grey.
TEST(ImageToPixmap, ConvertsEveryLayoutToStraightRgba) {
    struct Case {
        const char* name;
        int bands;
        VipsInterpretation interpretation;
        std::vector<std::uint8_t> bytes;  // 3 x 2 pixels
        std::vector<QRgb> expected;       // RGBA, row by row
    };
    const Case cases[] = {
        {"RGB becomes opaque",
         3,
         VIPS_INTERPRETATION_sRGB,
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90},
         {qRgba(255, 0, 0, 255), qRgba(0, 255, 0, 255), qRgba(0, 0, 255, 255),
          qRgba(10, 20, 30, 255), qRgba(40, 50, 60, 255), qRgba(70, 80, 90, 255)}},
        {"RGBA keeps its alpha",
         4,
         VIPS_INTERPRETATION_sRGB,
         // Half-transparent pixels of full channels survive the pixmap's premultiplication.
         {255, 0,  0,  255, 0,  255, 0,  128, 0,   0,   255, 128,
          10,  20, 30, 255, 40, 50,  60, 255, 200, 100, 50,  255},
         {qRgba(255, 0, 0, 255), qRgba(0, 255, 0, 128), qRgba(0, 0, 255, 128),
          qRgba(10, 20, 30, 255), qRgba(40, 50, 60, 255), qRgba(200, 100, 50, 255)}},
        {"grey spreads to three channels",
         1,
         VIPS_INTERPRETATION_B_W,
         {0, 60, 120, 180, 240, 255},
         {qRgba(0, 0, 0, 255), qRgba(60, 60, 60, 255), qRgba(120, 120, 120, 255),
          qRgba(180, 180, 180, 255), qRgba(240, 240, 240, 255), qRgba(255, 255, 255, 255)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPixmap pixmap =
            _image_to_qpixmap(fixtures::image_from(c.bytes, 3, 2, c.bands, c.interpretation));
        // An ASSERT, because the pixel loop below relies on a 3 x 2 picture.
        ASSERT_EQ(pixmap.size(), QSize(3, 2));
        // This format stores alpha unmultiplied, matching the expected values whatever format the
        // pixmap uses inside.
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGBA8888);
        for (int i = 0; i < 6; ++i) {
            // Index to column and row: i = 4 is column 1, row 1.
            const QColor got = image.pixelColor(i % 3, i / 3);
            EXPECT_EQ(got.rgba(), QColor::fromRgba(c.expected[i]).rgba()) << "pixel " << i;
        }
    }
}

// All source samples are zero, so a conversion that left alpha at zero would show up as
// transparent black instead of opaque black.
TEST(ImageToPixmap, ImageWithoutAlphaGivesAnOpaquePixmap) {
    const vips::VImage rgb = vips::VImage::black(5, 4, vips::VImage::option()->set("bands", 3));
    const QImage image = _image_to_qpixmap(rgb).toImage();
    ASSERT_EQ(image.size(), QSize(5, 4));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(image.pixelColor(x, y), QColor(0, 0, 0, 255)) << x << "," << y;
        }
    }
}

TEST(ImageToPixmap, SixteenBitImageKeepsItsRange) {
    // The addition yields a float image, so it is cast back to 16 bits and tagged RGB16 to mark
    // the samples as running up to 65535.
    const vips::VImage rgb16 =
        (vips::VImage::black(2, 2, vips::VImage::option()->set("bands", 3)) +
         std::vector<double>{65535.0, 32896.0, 0.0})
            .cast(VIPS_FORMAT_USHORT)
            .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    const QColor colour = _image_to_qpixmap(rgb16).toImage().pixelColor(1, 1);
    EXPECT_EQ(colour.red(), 255);
    // 32896 is 128 * 257, so scaling the range gives 128. Merely clipping the samples to 8 bits
    // would give 255 here, the same as red.
    EXPECT_EQ(colour.green(), 128);
    EXPECT_EQ(colour.blue(), 0);
    EXPECT_EQ(colour.alpha(), 255);
}

}  // namespace
