// The light palette and the application style sheet, checked as text and as drawn.
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/runtime_paths.h"
#include "app/theme.h"

namespace fs = std::filesystem;

namespace {

// One rule of the sheet. A comma-joined selector stays one string, and each declaration keeps its
// closing ";", so expected values in the tests must be written the same way.
struct Rule {
    QString selector;
    QStringList declarations;
};

// Splits the sheet by its fixed layout: "selector {", indented declarations, "}".
std::vector<Rule> parse_rules(const QString& sheet) {
    // Works line by line without tracking "}": a declaration always joins the latest opened rule.
    // Blank lines and lone braces match neither branch and are skipped, and anything laid out
    // differently is dropped silently. TextLayoutIsExact checks the layout this relies on.
    std::vector<Rule> rules;
    const QStringList lines = sheet.split('\n');
    for (const QString& line : lines) {
        if (line.endsWith(" {")) {
            // Cuts the two characters " {", so "QFrame#Card {" is stored as "QFrame#Card".
            rules.push_back({line.chopped(2), {}});
        } else if (line.startsWith("    ") && !rules.empty()) {
            rules.back().declarations << line.mid(4);
        }
    }
    return rules;
}

// Compares the whole selector text, so one part of a comma-joined selector finds nothing. The
// first match wins. The pointer refers into `rules` and is valid only while that vector lives
// unchanged; nullptr means no match.
const Rule* find_rule(const std::vector<Rule>& rules, const QString& selector) {
    for (const Rule& r : rules) {
        if (r.selector == selector) {
            return &r;
        }
    }
    return nullptr;
}

fs::path source_assets() {
    // The three steps strip the file name, "app" and "tests" to reach the project root. Moving
    // this file to another depth breaks every test that reads real assets.
    return fs::path(__FILE__).parent_path().parent_path().parent_path() / "assets";
}

// The colour at the centre of a widget as drawn with `sheet`.
QColor centre_colour(QWidget& widget, const QString& sheet) {
    // The sheet has to be set and polished before the grab; the widget is never shown. The centre
    // is taken from the image's own size, because a grab is in device pixels and may be larger
    // than the widget.
    widget.setStyleSheet(sheet);
    widget.ensurePolished();
    const QImage img = widget.grab().toImage();
    return img.pixelColor(img.width() / 2, img.height() / 2);
}

}  // namespace

TEST(LightPalette, ElevenRolesInEveryColourGroup) {
    const struct {
        QPalette::ColorRole role;
        const char* colour;
    } expected[] = {
        {QPalette::Window, "#f3f5f4"},
        {QPalette::WindowText, "#18221e"},
        {QPalette::Base, "#ffffff"},
        {QPalette::AlternateBase, "#f6f8f7"},
        {QPalette::ToolTipBase, "#ffffff"},
        {QPalette::ToolTipText, "#18221e"},
        {QPalette::Text, "#18221e"},
        {QPalette::Button, "#edf1ef"},
        {QPalette::ButtonText, "#18221e"},
        {QPalette::Highlight, "#17755d"},
        {QPalette::HighlightedText, "#ffffff"},
    };
    const QPalette palette = _build_light_palette();
    for (const auto& e : expected) {
        // A palette stores its colours per group, so a role set for one group alone would pass
        // there and fail in the others.
        for (QPalette::ColorGroup group :
             {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            EXPECT_EQ(palette.color(group, e.role), QColor(e.colour))
                << "role " << e.role << " group " << group;
        }
    }
    // Roles outside the eleven keep the default palette's colours.
    const QPalette defaults;
    for (QPalette::ColorRole role :
         {QPalette::Link, QPalette::Mid, QPalette::Dark, QPalette::BrightText}) {
        EXPECT_EQ(palette.color(QPalette::Disabled, role),
                  defaults.color(QPalette::Disabled, role));
    }
}

TEST(StyleSheet, TextLayoutIsExact) {
    const QString sheet = QString::fromUtf8(APP_STYLESHEET);
    // These two checks are fatal because the trimming below removes one character from each end
    // blindly; without the newlines it would cut real text.
    ASSERT_TRUE(sheet.startsWith("\n"));
    ASSERT_TRUE(sheet.endsWith("}\n"));
    // Every line is a rule opening, a four-blank declaration ending in ";" or a lone brace.
    static const QRegularExpression opening(R"(^\S[^{}]* \{$)");
    // Allows exactly one ";" per line, at its end, so two declarations can't share a line. The
    // property name is limited to lower-case letters and hyphens.
    static const QRegularExpression declaration(R"(^    [a-z-]+: [^;]+;$)");
    // Dropping the outer newlines keeps split() from yielding an empty first and last entry. Any
    // empty line left inside the sheet then fails whichever pattern applies.
    const QStringList lines = sheet.mid(1).chopped(1).split('\n');
    bool in_rule = false;
    for (const QString& line : lines) {
        if (!in_rule) {
            EXPECT_TRUE(opening.match(line).hasMatch()) << line.toStdString();
            // Set even when the opening didn't match, so one bad selector line is reported once
            // and the declarations after it are still judged as declarations.
            in_rule = true;
        } else if (line == "}") {
            in_rule = false;
        } else {
            EXPECT_TRUE(declaration.match(line).hasMatch()) << line.toStdString();
        }
    }
    // Catches a last rule that was never closed.
    EXPECT_FALSE(in_rule);
}

// Order carries meaning: between equally specific rules the later one wins. A pill that is both
// hovered and checked takes the checked colours because ":checked" follows ":hover".
TEST(StyleSheet, RulesInOrder) {
    const std::vector<Rule> rules = parse_rules(QString::fromUtf8(APP_STYLESHEET));
    const QStringList selectors = {
        "QMainWindow, QWidget#Shell",
        "QFrame#Card",
        "QLabel#Title",
        "QLabel#Tagline",
        "QLabel#Section",
        "QLabel#Muted",
        "QPushButton",
        "QPushButton[variant=\"primary\"]",
        "QPushButton[variant=\"primary\"]:hover",
        "QPushButton[variant=\"primary\"]:disabled",
        "QPushButton[variant=\"quiet\"]",
        "QPushButton[variant=\"quiet\"]:hover",
        "QPushButton[variant=\"quiet\"]:disabled",
        "QPushButton[variant=\"pill\"]",
        "QPushButton[variant=\"pill\"]:hover",
        "QPushButton[variant=\"pill\"]:checked",
        "QLineEdit, QComboBox",
        "QLineEdit:focus, QComboBox:focus",
        "QLineEdit:disabled",
        "QComboBox::drop-down",
        "QComboBox::down-arrow",
        "QListWidget",
        "QListWidget::item",
        "QListWidget::item:selected",
        "QCheckBox",
        "QCheckBox::indicator",
        "QCheckBox::indicator:hover",
        "QCheckBox::indicator:checked",
        "QSlider::groove:horizontal",
        "QSlider::handle:horizontal",
        "QSlider::groove:horizontal:disabled",
        "QSlider::handle:horizontal:disabled",
        "QProgressBar",
        "QProgressBar::chunk",
        "QScrollArea, QWidget#ScrollViewport, QWidget#ScrollBody",
        "QScrollBar:vertical",
        "QScrollBar::handle:vertical",
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical",
    };
    // Fatal because the loop indexes `rules` by the length of `selectors`; with fewer rules it
    // would read past the end. A new rule needs both an entry in the list and a higher count here.
    ASSERT_EQ(rules.size(), 38u);
    for (int i = 0; i < selectors.size(); ++i) {
        EXPECT_EQ(rules[i].selector, selectors[i]) << "rule " << i + 1;
    }
}

// Covers a chosen part of the rules, comparing their declarations in order. It reads the raw
// sheet, so the tick's url still holds its placeholder.
TEST(StyleSheet, ExactDeclarations) {
    const std::vector<Rule> rules = parse_rules(QString::fromUtf8(APP_STYLESHEET));
    const struct {
        const char* selector;
        QStringList declarations;
    } expected[] = {
        {"QMainWindow, QWidget#Shell",
         {"background-color: #f3f5f4;", "color: #18221e;",
          "font-family: \"Segoe UI\", Arial, sans-serif;", "font-size: 13px;"}},
        {"QPushButton",
         {"border-radius: 8px;", "padding: 7px 13px;", "font-weight: 600;", "font-size: 12px;",
          "border: 1px solid transparent;"}},
        {"QPushButton[variant=\"pill\"]:checked",
         {"background-color: #17755d;", "color: #ffffff;", "border: 1px solid #17755d;"}},
        {"QCheckBox::indicator",
         {"width: 17px;", "height: 17px;", "border-radius: 4px;", "border: 1.5px solid #9aa8a1;",
          "background: #ffffff;"}},
        {"QCheckBox::indicator:checked",
         {"background: #17755d;", "border: 1.5px solid #17755d;",
          "image: url(\"__CHECK_ICON_PATH__\");"}},
        {"QSlider::handle:horizontal",
         {"background: #17755d;", "width: 16px;", "height: 16px;", "margin: -5px 0;",
          "border-radius: 8px;"}},
        {"QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical", {"height: 0px;"}},
    };
    for (const auto& e : expected) {
        const Rule* rule = find_rule(rules, e.selector);
        ASSERT_NE(rule, nullptr) << e.selector;
        EXPECT_EQ(rule->declarations, e.declarations) << e.selector;
    }
}

TEST(StyleSheet, ResolvedPathHasForwardSlashesInsideTheQuotes) {
    const fs::path root = "/opt/Vantoline Studio/bin with blanks";
    const QString sheet = _resolved_stylesheet(root);
    EXPECT_FALSE(sheet.contains(CHECK_ICON_PLACEHOLDER));
    EXPECT_FALSE(sheet.contains(ARROW_ICON_PLACEHOLDER));
    // A backslash starts an escape in a style sheet, so a native Windows path would not survive
    // inside the url.
    EXPECT_FALSE(sheet.contains('\\'));
    EXPECT_TRUE(sheet.contains(
        "    image: url(\"/opt/Vantoline Studio/bin with blanks/assets/check.png\");\n"));
    EXPECT_TRUE(sheet.contains(
        "    image: url(\"/opt/Vantoline Studio/bin with blanks/assets/combo_arrow.png\");\n"));
    // Only the placeholders change.
    EXPECT_EQ(sheet.length(),
              QString::fromUtf8(APP_STYLESHEET).length() -
                  QString(CHECK_ICON_PLACEHOLDER).length() -
                  QString(ARROW_ICON_PLACEHOLDER).length() +
                  QString("/opt/Vantoline Studio/bin with blanks/assets/check.png").length() +
                  QString("/opt/Vantoline Studio/bin with blanks/assets/combo_arrow.png").length());

    // Without an argument the root is RESOURCE_ROOT. generic_string() gives forward slashes on
    // every platform, matching what the sheet must contain.
    const QString installed = _resolved_stylesheet();
    EXPECT_FALSE(installed.contains(CHECK_ICON_PLACEHOLDER));
    EXPECT_FALSE(installed.contains(ARROW_ICON_PLACEHOLDER));
    EXPECT_TRUE(installed.contains(
        QString::fromStdString((RESOURCE_ROOT / "assets" / "check.png").generic_string())));
    EXPECT_TRUE(installed.contains(
        QString::fromStdString((RESOURCE_ROOT / "assets" / "combo_arrow.png").generic_string())));
}

TEST(StyleSheet, ButtonVariantsAreDrawnInTheirColours) {
    // The root only fills in the icon urls. This test samples plain button backgrounds, so the
    // folder needn't exist.
    const QString sheet = _resolved_stylesheet("/nowhere");
    const struct {
        const char* variant;
        bool enabled;
        bool checked;
        const char* background;
    } cases[] = {
        {"primary", true, false, "#17755d"},
        {"primary", false, false, "#9abbb2"},
        {"quiet", true, false, "#edf1ef"},
        {"quiet", false, false, "#edf1ef"},  // disabled quiet keeps its background
        {"pill", true, false, "#eff3f1"},
        {"pill", true, true, "#17755d"},
    };
    for (const auto& c : cases) {
        QPushButton button;  // no caption: the centre pixel is pure background
        // The variant must be set before centre_colour applies the sheet: property selectors are
        // evaluated when the widget is polished, and a later change would not restyle it by
        // itself.
        button.setProperty("variant", QString(c.variant));
        // Checkable comes first, since Qt ignores setChecked() on a button that isn't checkable.
        button.setCheckable(c.checked);
        button.setChecked(c.checked);
        button.setEnabled(c.enabled);
        button.resize(90, 32);
        EXPECT_EQ(centre_colour(button, sheet).name(), QString(c.background))
            << c.variant << (c.enabled ? "" : " disabled") << (c.checked ? " checked" : "");
    }
}

TEST(StyleSheet, PillsDrawRoundedCorners) {
    // Qt draws square corners when the radius exceeds half the height, so the pill's
    // height must hold its 15 px radius whatever the font.
    const QString sheet = _resolved_stylesheet(source_assets().parent_path());
    for (const char* caption : {"2:3", "ISO A-Series", "Fit + Matte Border (No Crop)"}) {
        SCOPED_TRACE(caption);
        QPushButton pill(caption);
        pill.setProperty("variant", QString("pill"));
        pill.setCheckable(true);
        pill.setChecked(true);
        pill.setStyleSheet(sheet);
        pill.ensurePolished();
        // The size hint is read after polishing so that it includes the sheet's font and padding.
        pill.resize(pill.sizeHint());
        // Twice the 15 px radius. At that height the corner arc is centred at (15, 15), and pixel
        // (2, 2) lies about 18 px away, outside the curve; a square corner would fill it with the
        // accent.
        EXPECT_GE(pill.height(), 30);
        const QImage img = pill.grab().toImage();
        const int mid = img.height() / 2;
        // The accent reaches the pill's side edges at mid-height, but not its corners.
        EXPECT_EQ(img.pixelColor(1, mid), QColor("#17755d"));
        EXPECT_EQ(img.pixelColor(img.width() - 2, mid), QColor("#17755d"));
        EXPECT_NE(img.pixelColor(2, 2), QColor("#17755d"));
        EXPECT_NE(img.pixelColor(img.width() - 3, img.height() - 3), QColor("#17755d"));
    }
}

TEST(StyleSheet, ComboDropDownIsFlatWithItsArrow) {
    // The resolver appends "assets" itself, so it gets the parent folder. The real files are
    // needed here because the arrow must actually be drawn.
    const QString sheet = _resolved_stylesheet(source_assets().parent_path());
    QComboBox combo;
    combo.addItem("Standard Print (up to 16x24 in / A2)");
    combo.setStyleSheet(sheet);
    combo.ensurePolished();
    combo.resize(340, combo.sizeHint().height());
    const QImage img = combo.grab().toImage();
    // The drop-down part: the last 30 px. Only the arrow is darker than the field's light
    // border there; the base style's bevel drew a dark right and bottom edge.
    int arrow = 0;
    int dark_edge = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = img.width() - 30; x < img.width(); ++x) {
            const bool dark = img.pixelColor(x, y).lightness() < 150;
            // Splits the strip in two: at 340 px wide and unscaled, x runs from 310 to 339, and
            // columns 337 to 339 plus the bottom three rows count as edge. Dark pixels there mean
            // a bevel, elsewhere the arrow.
            const bool on_edge = x >= img.width() - 3 || y >= img.height() - 3;
            (on_edge ? dark_edge : arrow) += dark ? 1 : 0;
        }
    }
    EXPECT_EQ(dark_edge, 0);
    EXPECT_GE(arrow, 8) << "no arrow drawn";
}

TEST(StyleSheet, CheckedBoxShowsTheTickFromAFolderWithBlanks) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const fs::path root = fs::path(tmp.path().toStdString()) / "Program Files" / "Vantoline Studio";
    // copy_file doesn't create folders, so the whole path has to exist first. Only the tick is
    // copied, as a check box is all that gets drawn.
    fs::create_directories(root / "assets");
    fs::copy_file(source_assets() / "check.png", root / "assets" / "check.png");

    // Counts near-white pixels inside the accent-filled indicator: the tick is the only
    // white drawn there.
    auto white_pixels = [](const QString& sheet) {
        QCheckBox box;
        box.setChecked(true);
        box.resize(30, 30);
        box.setStyleSheet(sheet);
        box.ensurePolished();
        const QImage img = box.grab().toImage();
        QRect accent;
        for (int y = 0; y < img.height(); ++y) {
            for (int x = 0; x < img.width(); ++x) {
                if (img.pixelColor(x, y) == QColor("#17755d")) {
                    // Grows the bounding box of all accent pixels. Uniting with the initial null
                    // rectangle simply yields the first pixel's square.
                    accent |= QRect(x, y, 1, 1);
                }
            }
        }
        int white = 0;
        for (int y = accent.top(); y <= accent.bottom(); ++y) {
            for (int x = accent.left(); x <= accent.right(); ++x) {
                const QColor c = img.pixelColor(x, y);
                white += (c.red() > 230 && c.green() > 230 && c.blue() > 230) ? 1 : 0;
            }
        }
        // With no accent pixel the rectangle stays empty and the count is 0, which would let the
        // missing-file case below pass without an indicator. The width check rules that out.
        EXPECT_GE(accent.width(), 15) << "no checked indicator drawn";
        return white;
    };
    // The unchecked box is white inside; the checked one is accent with a white tick,
    // which only appears when the url reaches the file.
    EXPECT_GT(white_pixels(_resolved_stylesheet(root)), 10);
    // The counterpart: the same box with an unreachable tick shows no white, so the pixels counted
    // above come from the image.
    EXPECT_EQ(white_pixels(_resolved_stylesheet(fs::path(tmp.path().toStdString()) / "missing")),
              0);
}

TEST(Assets, IconAndTickAreUsable) {
    const fs::path assets = source_assets();
    QImageReader ico(QString::fromStdString((assets / "app_icon.ico").string()));
    std::vector<int> sizes;
    // If the file can't be read the loop may not run at all; the size list then stays empty and
    // fails the comparison below.
    for (int i = 0; i < ico.imageCount(); ++i) {
        ico.jumpToImage(i);
        const QImage frame = ico.read();
        ASSERT_FALSE(frame.isNull());
        EXPECT_TRUE(frame.hasAlphaChannel());
        EXPECT_EQ(frame.width(), frame.height());
        sizes.push_back(frame.width());
    }
    // Sorted so that the order of the images within the file doesn't matter.
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 64, 128, 256}));

    // An image that fails to load is null with size 0 x 0, so the size checks here also catch
    // missing or undecodable files.
    const QImage png(QString::fromStdString((assets / "app_icon.png").string()));
    EXPECT_EQ(png.size(), QSize(256, 256));
    // Equals the 17 px width and height that the sheet gives QCheckBox::indicator; changing one
    // calls for changing the other.
    const QImage tick(QString::fromStdString((assets / "check.png").string()));
    EXPECT_EQ(tick.size(), QSize(17, 17));
    const QImage arrow(QString::fromStdString((assets / "combo_arrow.png").string()));
    EXPECT_EQ(arrow.size(), QSize(12, 12));
}
