// The main window's widget tree as built: the cards, every field with its starting
// state, the button groups, the captions and the wiring of the controls.
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_version.h"
#include "app/preview_stage.h"
#include "app/vantoline_app.h"
#include "core/presets.h"

// Qt's hook for observing every signal emission (the one its own signal dumper uses);
// declared here because it lives in a private header.
struct QSignalSpyCallbackSet {
    // For the signal callbacks the index counts signals only, so it is not a method index that
    // QMetaObject::method() would take. signal_by_index() below does the translation.
    typedef void (*BeginCallback)(QObject* caller, int signal_or_method_index, void** argv);
    typedef void (*EndCallback)(QObject* caller, int signal_or_method_index);
    // Qt reads the set through a pointer, by memory layout alone, so the four members must stay in
    // this order: signal begin, slot begin, signal end, slot end. The initialiser of callbacks_
    // relies on the same order.
    BeginCallback signal_begin_callback, slot_begin_callback;
    EndCallback signal_end_callback, slot_end_callback;
};
// Must stay at global scope. Declared inside the unnamed namespace below, it would name a separate
// internal function and the link to Qt's own one would fail.
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callback_set);

namespace {

using vantoline_core::RATIO_PRESETS;

// A widget without the property yields an invalid QVariant and so an empty string here. A test
// that must tell "not set" from "empty" has to ask property("variant").isValid() itself.
QString variant_of(const QWidget* widget) {
    return widget->property("variant").toString();
}

// The window's three card frames, left to right.
std::vector<QFrame*> cards_of(const VantolineApp& window) {
    std::vector<QFrame*> cards;
    // The search is recursive and goes by object name, so a frame named "Card" at any depth below
    // the central widget would be counted too.
    for (QFrame* frame : window.centralWidget()->findChildren<QFrame*>("Card")) {
        cards.push_back(frame);
    }
    // findChildren() follows the object tree, not the screen, so the frames are ordered by their
    // left edge. Callers index the result: 0 is the queue card, 1 the preview card, 2 the export
    // card.
    std::sort(cards.begin(), cards.end(),
              [](const QFrame* a, const QFrame* b) { return a->x() < b->x(); });
    return cards;
}

// Finds a button by its exact caption among all descendants of root. No match gives null, which
// callers must check before use. A repeated caption fails the test but the search goes on, and the
// last match is returned.
QPushButton* button_captioned(const QWidget* root, const QString& caption) {
    QPushButton* found = nullptr;
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->text() == caption) {
            // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do
            // not compile in a function that returns a pointer.
            EXPECT_EQ(found, nullptr) << "two buttons captioned " << caption.toStdString();
            found = button;
        }
    }
    return found;
}

// Returns the first label with exactly this text, or null. Unlike button_captioned(), it does not
// report duplicates.
QLabel* label_with_text(const QWidget* root, const QString& text) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

// Shows the window at a size and lets the layouts settle.
void show_at(VantolineApp& window, int width, int height) {
    // The size is requested again after the first round of events, so that the final layout is
    // worked out for the requested size whatever showing the window did to it. Tests compare exact
    // pixel values and depend on this.
    window.resize(width, height);
    window.show();
    QApplication::processEvents();
    window.resize(width, height);
    QApplication::processEvents();
}

// GoogleTest creates a new fixture object for each test, so each one starts from a newly built
// window and changes made by one test cannot leak into the next. Building a widget requires a
// QApplication to exist already.
class LayoutTest : public ::testing::Test {
  protected:
    std::unique_ptr<VantolineApp> window = std::make_unique<VantolineApp>();
};

TEST_F(LayoutTest, OuterCardsKeepTheirWidthsAndOnlyThePreviewCardGrows) {
    show_at(*window, 1300, 840);
    std::vector<QFrame*> cards = cards_of(*window);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0]->width(), 295);
    EXPECT_EQ(cards[2]->width(), 390);
    EXPECT_TRUE(cards[0]->isAncestorOf(window->queue_list));
    EXPECT_TRUE(cards[1]->isAncestorOf(window->preview_stage));
    EXPECT_TRUE(cards[2]->isAncestorOf(window->export_btn));
    // The middle card has no fixed expected size; its first measurements are the baseline. The
    // window then grows from 1300x840 to 1500x940, and since the side cards stay at 295 and 390,
    // the whole 200 extra pixels of width must land here, as must the 100 of height.
    const int centre_width = cards[1]->width();
    const int centre_height = cards[1]->height();
    // Mapped to window coordinates, because y() alone is relative to the label's parent and would
    // not show that parent moving.
    const int header_y = window->status_label->mapTo(window.get(), QPoint(0, 0)).y();

    show_at(*window, 1500, 940);
    EXPECT_EQ(cards[0]->width(), 295);
    EXPECT_EQ(cards[2]->width(), 390);
    EXPECT_EQ(cards[1]->width(), centre_width + 200);
    EXPECT_EQ(cards[1]->height(), centre_height + 100);
    // The footer keeps its height: it moves down by exactly the added height.
    EXPECT_EQ(window->status_label->mapTo(window.get(), QPoint(0, 0)).y(), header_y + 100);
}

TEST_F(LayoutTest, HeaderAndFooterStartInTheirReadyState) {
    QWidget* shell = window->centralWidget();
    EXPECT_EQ(shell->objectName(), "Shell");
    QLabel* title = label_with_text(shell, QString::fromUtf8(PRODUCT_NAME));
    QLabel* tagline = label_with_text(shell, QString::fromUtf8(PRODUCT_TAGLINE));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(tagline, nullptr);
    EXPECT_EQ(title->objectName(), "Title");
    EXPECT_EQ(tagline->objectName(), "Tagline");

    QPushButton* demo = button_captioned(shell, "Load Demo Sample");
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(variant_of(demo), "quiet");
    EXPECT_EQ(demo->cursor().shape(), Qt::PointingHandCursor);

    EXPECT_EQ(window->status_label->text(),
              QString::fromUtf8("Ready. Local processing only — your artwork never leaves "
                                "your PC."));
    EXPECT_EQ(window->status_label->objectName(), "Muted");
    // Equal minimum and maximum pin the width at 240, so the bar does not stretch with the window.
    EXPECT_EQ(window->progress->minimumWidth(), 240);
    EXPECT_EQ(window->progress->maximumWidth(), 240);
    EXPECT_FALSE(window->progress->isTextVisible());
    EXPECT_EQ(window->progress->value(), 0);
}

TEST_F(LayoutTest, FooterProgressBarIsAThinRuleCentredOnTheStatusLine) {
    show_at(*window, 1300, 840);
    EXPECT_EQ(window->progress->height(), 8);
    EXPECT_LT(window->progress->height(), window->status_label->height());
    // The bar and the label differ in height, so their middles are compared rather than their
    // tops, both in window coordinates.
    const auto centre_y = [&](const QWidget* w) {
        return w->mapTo(window.get(), QPoint(0, 0)).y() + w->height() / 2;
    };
    // Integer halving drops half a pixel for an odd height: a label 17 high gives 8, not 8.5. One
    // pixel of difference is therefore accepted.
    EXPECT_NEAR(centre_y(window->progress), centre_y(window->status_label), 1);
}

// Covers the groups with one table: the button expected to be checked at the start and the number
// of members. Adding a pill to a group means raising its size here.
TEST_F(LayoutTest, EveryExclusiveGroupHasExactlyOneCheckedButton) {
    struct Case {
        const char* name;
        QButtonGroup* group;
        QAbstractButton* checked;
        int size;
    };
    const Case cases[] = {
        {"orientation", window->orient_group, window->orient_buttons.at("auto"), 3},
        {"ratio tabs", window->ratio_tab_group, window->ratio_tab_buttons.at("2x3"), 6},
        {"framing mode", window->framing_group, window->crop_mode_btn, 2},
        {"format", window->fmt_group, window->fmt_jpg_btn, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.group, nullptr);
        // A button group is not a widget and sits in no layout, so its QObject parent is what ties
        // its lifetime to the window.
        EXPECT_EQ(c.group->parent(), window.get());
        EXPECT_TRUE(c.group->exclusive());
        EXPECT_EQ(static_cast<int>(c.group->buttons().size()), c.size);
        // Counted from the buttons themselves, apart from the group's own checkedButton(), so that
        // a second checked button could not hide behind the one the group reports.
        int checked = 0;
        for (QAbstractButton* button : c.group->buttons()) {
            EXPECT_TRUE(button->isCheckable());
            EXPECT_EQ(variant_of(button), "pill");
            checked += button->isChecked() ? 1 : 0;
        }
        EXPECT_EQ(checked, 1);
        EXPECT_EQ(c.group->checkedButton(), c.checked);
    }
}

TEST_F(LayoutTest, QueueCardFieldsStartEmptyWithAutoOrientation) {
    EXPECT_EQ(window->queue_list->count(), 0);
    EXPECT_EQ(window->queue_list->iconSize(), QSize(44, 44));
    EXPECT_TRUE(window->title_input->text().isEmpty());
    EXPECT_EQ(window->title_input->placeholderText(), "Artwork name for output files...");

    const std::vector<std::pair<std::string, QString>> pills = {
        {"auto", "Auto"}, {"portrait", "Portrait"}, {"landscape", "Landscape"}};
    ASSERT_EQ(window->orient_buttons.size(), pills.size());
    // buttons() lists members in the order they were added, so comparing by position also pins the
    // order in which the pills are put into the group.
    const QList<QAbstractButton*> in_group = window->orient_group->buttons();
    for (std::size_t i = 0; i < pills.size(); ++i) {
        QPushButton* pill = window->orient_buttons.at(pills[i].first);
        EXPECT_EQ(pill->text(), pills[i].second);
        EXPECT_EQ(in_group.at(static_cast<int>(i)), pill) << "group order";
    }

    // The captions are looked up inside the queue card only, which also proves that the buttons
    // and labels sit in that card and not elsewhere in the window.
    QFrame* card = cards_of(*window)[0];
    const std::vector<std::pair<QString, const char*>> buttons = {
        {"+ Images", "primary"}, {"+ Folder", "quiet"}, {"Remove", "quiet"}};
    for (const auto& [caption, variant] : buttons) {
        QPushButton* button = button_captioned(card, caption);
        ASSERT_NE(button, nullptr) << caption.toStdString();
        EXPECT_EQ(variant_of(button), variant);
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    }
    for (const char* caption : {"Export File Title", "Print Orientation"}) {
        QLabel* label = label_with_text(card, caption);
        ASSERT_NE(label, nullptr) << caption;
        EXPECT_EQ(label->objectName(), "Muted");
    }
    EXPECT_EQ(label_with_text(card, "1. Artwork Queue")->objectName(), "Section");
}

// Tab captions are shorter than the preset labels: the 2x3 preset is labelled "2:3 Ratio" on its
// checkbox but "2:3" on its tab. One index walks the captions, the group and RATIO_PRESETS
// together, so reordering the presets means reordering the expected list as well.
TEST_F(LayoutTest, TabCaptionsDropTheRatioSuffixInPresetOrder) {
    const QStringList expected = {"2:3", "3:4", "4:5", "11:14", "ISO A-Series", "1:1 Square"};
    const QList<QAbstractButton*> tabs = window->ratio_tab_group->buttons();
    // Checked fatally, because the loop indexes the tabs by the length of the expected list.
    ASSERT_EQ(tabs.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(tabs.at(i)->text(), expected.at(i));
        EXPECT_EQ(tabs.at(i), window->ratio_tab_buttons.at(std::string(RATIO_PRESETS.at(i).key)));
    }
}

TEST_F(LayoutTest, FramingCardStartsInCropModeWithTheMatteRowHidden) {
    // isVisible() is false for any child of a window that is not shown, so without this step the
    // check that the crop row is visible would fail and the one that the matte row is not would
    // prove nothing.
    show_at(*window, 1300, 840);
    EXPECT_TRUE(window->dpi_badge->text().isEmpty());
    EXPECT_TRUE(window->dpi_badge->isHidden());
    EXPECT_EQ(window->dpi_badge->styleSheet(),
              "font-size: 11px; font-weight: 700; padding: 3px 10px; border-radius: 10px;");
    EXPECT_EQ(window->preview_info->text(),
              "Add wall art images or click \"Load Demo Sample\" to inspect framing.");
    EXPECT_EQ(window->preview_info->objectName(), "Muted");
    EXPECT_TRUE(window->preview_info->wordWrap());
    EXPECT_EQ(window->crop_mode_btn->text(), "Fill (Smart Crop)");
    EXPECT_EQ(window->matte_mode_btn->text(), "Fit + Matte Border (No Crop)");
    EXPECT_TRUE(window->preview_stage->pixmap.isNull());

    EXPECT_TRUE(window->crop_bar->isVisible());
    EXPECT_FALSE(window->matte_bar->isVisible());
    // Both pan sliders run symmetrically from -100 to 100, so the start value 0 is the exact
    // middle.
    for (QSlider* pan : {window->slider_x, window->slider_y}) {
        EXPECT_EQ(pan->orientation(), Qt::Horizontal);
        EXPECT_EQ(pan->minimum(), -100);
        EXPECT_EQ(pan->maximum(), 100);
        EXPECT_EQ(pan->value(), 0);
    }
    EXPECT_EQ(window->matte_slider->minimum(), 0);
    EXPECT_EQ(window->matte_slider->maximum(), 25);
    EXPECT_EQ(window->matte_slider->value(), 8);
    EXPECT_EQ(window->matte_slider->minimumWidth(), 96);
    EXPECT_EQ(window->matte_slider->maximumWidth(), 96);
    // The start text cannot come from the slider's valueChanged signal, since
    // BuildingTheWindowEmitsNoSignalThatAHandlerListensTo forbids such emissions during
    // construction. A new start value for the slider therefore needs the label changed along with
    // it.
    EXPECT_EQ(window->matte_pct_val->text(), "8%");
    EXPECT_EQ(window->matte_pct_val->styleSheet(),
              "font-size: 12px; font-weight: 600; color: #17755d; min-width: 30px;");

    for (const char* caption : {"Apply to All Ratios", "Center", "Custom..."}) {
        QPushButton* button = button_captioned(window->centralWidget(), caption);
        ASSERT_NE(button, nullptr) << caption;
        EXPECT_EQ(variant_of(button), "quiet") << caption;
    }
}

TEST_F(LayoutTest, SwatchesAreRoundChipsWithTheirNamesAsTooltips) {
    std::vector<QPushButton*> swatches;
    // The matte row also holds the "Custom..." button. The tooltip is what tells a swatch from it,
    // so a tooltip on that button would make it count as a swatch here.
    for (QPushButton* button : window->matte_bar->findChildren<QPushButton*>()) {
        if (!button->toolTip().isEmpty()) {
            swatches.push_back(button);
        }
    }
    // Fatal, because the loop pairs the two lists by index: swatch i must be the button created
    // for entry i of MATTE_SWATCHES.
    ASSERT_EQ(swatches.size(), vantoline_core::MATTE_SWATCHES.size());
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        const auto& swatch = vantoline_core::MATTE_SWATCHES.at(i);
        QPushButton* chip = swatches[i];
        // Pointer and length are passed together because a string view need not end in a null
        // character.
        EXPECT_EQ(chip->toolTip(), QString::fromUtf8(swatch.name.data(), swatch.name.size()));
        EXPECT_TRUE(chip->text().isEmpty());
        EXPECT_FALSE(chip->property("variant").isValid());
        // Size, minimum and maximum all equal 22x22, so no layout can stretch the chip. The border
        // radius of 11px in the style sheet is half of that side, which is what makes the square
        // button look round; the two numbers must change together.
        EXPECT_EQ(chip->size(), QSize(22, 22));
        EXPECT_EQ(chip->minimumSize(), QSize(22, 22));
        EXPECT_EQ(chip->maximumSize(), QSize(22, 22));
        EXPECT_EQ(chip->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(
            chip->styleSheet(),
            "QPushButton { background: " + QString::fromUtf8(swatch.hex.data(), swatch.hex.size()) +
                "; border: 1px solid #b8c2bd; border-radius: 11px; padding: 0px; }"
                "QPushButton:hover { border: 2px solid #17755d; }");
    }
    // No other widget of the window carries a tooltip.
    int with_tooltip = 0;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        with_tooltip += widget->toolTip().isEmpty() ? 0 : 1;
    }
    // The 5 is the number of swatches, written out. Adding an entry to MATTE_SWATCHES, or a
    // tooltip to any other widget, makes this count wrong and needs a change here.
    EXPECT_EQ(with_tooltip, 5);
}

TEST_F(LayoutTest, ScaleComboLeadsWithTheMediumScale) {
    // The first of each pair is what the user reads, the second the key stored as item data. The
    // key "medium" is also the argument that short_tag_for_scale() gets in
    // RatioChecksShowTheStartScaleTagsAfterConstruction, so captions may be reworded freely but
    // keys may not.
    const std::vector<std::pair<QString, QString>> items = {
        {"Standard Print (up to 16x24 in / A2)", "medium"},
        {"Full Master Print (up to 24x36 in / A1)", "full"},
        {"Native Cap (never upscale beyond source)", "native"},
    };
    ASSERT_EQ(window->scale_combo->count(), static_cast<int>(items.size()));
    for (int i = 0; i < window->scale_combo->count(); ++i) {
        EXPECT_EQ(window->scale_combo->itemText(i), items[i].first);
        EXPECT_EQ(window->scale_combo->itemData(i).toString(), items[i].second);
    }
    EXPECT_EQ(window->scale_combo->currentIndex(), 0);
}

TEST_F(LayoutTest, ExportSettingsStartFromTheirDefaults) {
    ASSERT_EQ(window->ratio_checks.size(), RATIO_PRESETS.size());
    for (const auto& preset : RATIO_PRESETS) {
        // Only the 2x3 preset starts ticked. at() throws for a preset without a checkbox, which
        // GoogleTest reports as a failure of this test.
        EXPECT_EQ(window->ratio_checks.at(std::string(preset.key))->isChecked(),
                  preset.key == "2x3")
            << preset.key;
    }
    EXPECT_EQ(window->fmt_jpg_btn->text(), "JPG (300 DPI)");
    EXPECT_EQ(window->fmt_png_btn->text(), "PNG (300 DPI)");
    EXPECT_EQ(window->quality_slider->minimum(), 75);
    EXPECT_EQ(window->quality_slider->maximum(), 98);
    EXPECT_EQ(window->quality_slider->value(), 94);
    EXPECT_EQ(window->quality_val->text(), "94%");
    EXPECT_EQ(window->quality_val->styleSheet(),
              "font-size: 12px; font-weight: 600; color: #17755d; min-width: 34px;");

    struct Switch {
        QCheckBox* box;
        const char* caption;
        bool ticked;
    };
    const Switch switches[] = {
        {window->zip_check, "Create Etsy ZIP (<19.5 MB auto-split)", true},
        {window->loose_check, "Keep unzipped folder alongside ZIP", true},
        {window->guide_check, "Include Printable Size Guide (.png + .pdf)", true},
        {window->listing_check, "Generate Etsy Listing Overview Card (.jpg)", false},
    };
    for (const Switch& s : switches) {
        EXPECT_EQ(s.box->text(), s.caption);
        EXPECT_EQ(s.box->isChecked(), s.ticked) << s.caption;
    }

    EXPECT_TRUE(window->shop_input->text().isEmpty());
    EXPECT_EQ(window->shop_input->placeholderText(), "Optional Etsy shop name...");
    // Zero means that no explicit minimum width is set on the field, so it can shrink with the
    // card and does not force the settings wider than their viewport.
    EXPECT_EQ(window->shop_input->minimumWidth(), 0);
    EXPECT_TRUE(window->shop_input->isEnabled());
    // The expected path is worked out here by the same function and under the same environment, so
    // the check holds on any machine.
    EXPECT_EQ(window->output_input->text().toStdString(), default_output_folder().string());
    EXPECT_EQ(window->output_input->minimumWidth(), 0);
    EXPECT_EQ(window->output_input->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(window->output_input->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    EXPECT_EQ(window->export_btn->text(), "Export Print Pack");
    EXPECT_EQ(variant_of(window->export_btn), "primary");
    EXPECT_EQ(window->export_btn->minimumHeight(), 38);
    EXPECT_TRUE(window->export_btn->isEnabled());
    EXPECT_EQ(window->cancel_btn->text(), "Cancel");
    EXPECT_EQ(variant_of(window->cancel_btn), "quiet");
    EXPECT_EQ(window->cancel_btn->minimumHeight(), 38);
    EXPECT_FALSE(window->cancel_btn->isEnabled());

    auto* scroll = cards_of(*window)[2]->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(scroll->widgetResizable());
    EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(scroll->viewport()->objectName(), "ScrollViewport");
    EXPECT_EQ(scroll->widget()->objectName(), "ScrollBody");
    // The export button sits in the card but outside its scroll area. That keeps it on screen
    // however far the settings are scrolled, which ExportAndCancelStayVisibleAtTheMinimumHeight
    // relies on.
    EXPECT_FALSE(scroll->isAncestorOf(window->export_btn));
}

// The constructor relabels the checkboxes for the scale it starts with, so the text given at build
// time can only be seen on a card built afterwards.
TEST_F(LayoutTest, RatioChecksAreBuiltWithTheFullScaleTags) {
    // A second build, apart from the constructor's relabelling for the start scale.
    std::unique_ptr<QFrame> card(window->_build_right_card());
    // Building the second card puts its checkboxes into ratio_checks in place of the first ones,
    // so the lookups below read the new card. The test owns that card and deletes it on leaving,
    // so ratio_checks must not be used after that.
    for (const auto& preset : RATIO_PRESETS) {
        const QString expected =
            QString::fromUtf8(preset.label.data(), preset.label.size()) + "  (" +
            QString::fromUtf8(preset.short_tag.data(), preset.short_tag.size()) + ")";
        EXPECT_EQ(window->ratio_checks.at(std::string(preset.key))->text(), expected);
    }
    EXPECT_EQ(window->ratio_checks.at("2x3")->text(), "2:3 Ratio  (4x6 to 24x36 in)");
}

// The counterpart of the test above: after construction the tags are those of the start scale. For
// 2x3 the upper end drops from 24x36 to 16x24, giving "2:3 Ratio  (4x6 to 16x24 in)", with two
// spaces before the bracket.
TEST_F(LayoutTest, RatioChecksShowTheStartScaleTagsAfterConstruction) {
    for (const auto& preset : RATIO_PRESETS) {
        const std::string expected =
            std::string(preset.label) + "  (" + preset.short_tag_for_scale("medium") + ")";
        EXPECT_EQ(window->ratio_checks.at(std::string(preset.key))->text().toStdString(), expected);
    }
    EXPECT_EQ(window->ratio_checks.at("2x3")->text(), "2:3 Ratio  (4x6 to 16x24 in)");
}

// Buttons created in a loop share one piece of handler code and differ only in the value each one
// captured. A handler that held a reference to the loop variable would send a wrong value, so each
// button is clicked and the resulting state of the window read back.
TEST_F(LayoutTest, EachLoopMadeButtonSendsItsOwnValue) {
    for (const auto& preset : RATIO_PRESETS) {
        QPushButton* tab = window->ratio_tab_buttons.at(std::string(preset.key));
        tab->click();
        EXPECT_EQ(window->active_ratio_key, preset.key);
        EXPECT_TRUE(tab->isChecked());
        // In an exclusive group a click cannot uncheck the checked button; in a group that was not
        // exclusive this second click would clear the tab.
        tab->click();  // clicking the checked tab keeps it checked
        EXPECT_TRUE(tab->isChecked());
    }

    std::vector<QPushButton*> swatches;
    for (QPushButton* button : window->matte_bar->findChildren<QPushButton*>()) {
        if (!button->toolTip().isEmpty()) {
            swatches.push_back(button);
        }
    }
    ASSERT_EQ(swatches.size(), vantoline_core::MATTE_SWATCHES.size());
    // Backwards, so that the last swatch of the loop is not also the first one clicked.
    for (std::size_t i = swatches.size(); i-- > 0;) {
        // The loop condition compares first and decrements after, so with five swatches the body
        // sees 4, 3, 2, 1 and 0. The unsigned index does not wrap while the body runs.
        swatches[i]->click();
        EXPECT_EQ(window->matte_color, vantoline_core::MATTE_SWATCHES.at(i).hex);
    }

    // The orientation pills act on the selected artwork.
    vantoline_core::ArtworkItem item;
    // The item is filled in by hand and pushed straight into the queue, with no import step. Its
    // path names no real image, so title and size have to be given here.
    item.path = "missing-artwork.png";
    item.title = "missing-artwork";
    item.width = 300;
    item.height = 200;
    window->artworks.push_back(item);
    // Pushing into artworks does not select anything, so the index the pills act on is set
    // directly.
    window->selected_index = 0;
    // "auto" is checked at the start and therefore comes last: this way each of the three clicks
    // moves the check to another pill.
    for (const char* orientation : {"landscape", "portrait", "auto"}) {
        QPushButton* pill = window->orient_buttons.at(orientation);
        pill->click();
        ASSERT_EQ(window->artworks.size(), 1u);
        EXPECT_EQ(window->artworks[0].orientation, orientation);
        EXPECT_TRUE(pill->isChecked());
    }
}

TEST_F(LayoutTest, ModePillsSwitchBetweenTheCropAndMatteRows) {
    show_at(*window, 1300, 840);
    window->matte_mode_btn->click();
    EXPECT_TRUE(window->matte_mode_btn->isChecked());
    EXPECT_FALSE(window->crop_mode_btn->isChecked());
    EXPECT_TRUE(window->matte_bar->isVisible());
    EXPECT_FALSE(window->crop_bar->isVisible());
    window->crop_mode_btn->click();
    EXPECT_TRUE(window->crop_bar->isVisible());
    EXPECT_FALSE(window->matte_bar->isVisible());
}

// The JPG or PNG choice must not disable the quality slider or stop its label from updating, so
// PNG is selected first and the slider moved afterwards.
TEST_F(LayoutTest, QualityLabelFollowsTheSliderWhateverTheFormat) {
    window->fmt_png_btn->click();
    EXPECT_TRUE(window->fmt_png_btn->isChecked());
    EXPECT_TRUE(window->quality_slider->isEnabled());
    // 75 and 98 are the ends of the slider's range and 80 lies between. Each value differs from
    // the one before it, starting from 94; setting an unchanged value emits no valueChanged and
    // would leave the label untested.
    for (const int value : {75, 98, 80}) {
        window->quality_slider->setValue(value);
        EXPECT_EQ(window->quality_val->text(), QString::number(value) + "%");
    }
}

TEST_F(LayoutTest, ExportAndCancelStayVisibleAtTheMinimumHeight) {
    // At the default width the whole card fits; at the minimum width the cards' fixed
    // widths and the stage's minimum leave less room, but the buttons still show.
    for (const QSize size : {QSize(1300, 720), window->minimumSize()}) {
        SCOPED_TRACE(size.width());
        show_at(*window, size.width(), size.height());
        // Qt clamps a resize to the minimum size. This check makes sure the window really has the
        // size under test, and so also that 720 is not below the minimum height.
        EXPECT_EQ(window->size(), size);
        QFrame* card = cards_of(*window)[2];
        for (QPushButton* button : {window->export_btn, window->cancel_btn}) {
            EXPECT_TRUE(button->isVisible());
            EXPECT_GE(button->height(), 38);
            // The button's rectangle is mapped into the card, because isVisible() stays true for a
            // widget that is laid out partly beyond its parent's edge and clipped there.
            const QRect in_card(button->mapTo(card, QPoint(0, 0)), button->size());
            EXPECT_TRUE(card->rect().contains(in_card)) << "button outside its card";
            const QRect in_window(button->mapTo(window.get(), QPoint(0, 0)), button->size());
            EXPECT_TRUE(window->rect().contains(in_window)) << "button outside the window";
        }
        auto* scroll = card->findChild<QScrollArea*>();
        // The settings are taller than the room left for them, so they scroll instead.
        EXPECT_LT(scroll->viewport()->height(), scroll->widget()->sizeHint().height());
        EXPECT_TRUE(scroll->verticalScrollBar()->isVisible());
        // The horizontal scroll bar is always off, so anything wider than the viewport would be
        // cut off with no way to reach it.
        EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
    }
}

// One notch of the mouse wheel (down) at `at` in window coordinates, delivered as the
// window system would: to the widget under the pointer, spontaneous, so that Qt hands an
// ignored turn on to the parents and gives the focus by the widgets' focus policies.
void turn_wheel_down(QWidget& window, QPoint at) {
    // childAt() gives the deepest visible child at the point, or null where there is none. The
    // fatal check that follows leaves only this helper; the calling test carries on.
    QWidget* target = window.childAt(at);
    ASSERT_NE(target, nullptr);
    // The event needs the point twice, in the target's own coordinates and in screen coordinates.
    // The pixel delta is left empty; the angle delta counts eighths of a degree, so 120 is the
    // usual 15-degree notch and the minus sign turns it down.
    QWheelEvent wheel(target->mapFrom(&window, at), window.mapToGlobal(at), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent would clear the spontaneous mark; Qt's own test events call notify too.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(target, &wheel);
}

// The centre is taken in the widget's own coordinates and then mapped, so the result reflects
// where the widget is now. After scrolling or switching rows it has to be asked for again.
QPoint centre_in(const QWidget& window, const QWidget* widget) {
    return widget->mapTo(&window, widget->rect().center());
}

TEST_F(LayoutTest, WheelTurnsScrollTheSettingsInsteadOfChangingThem) {
    show_at(*window, 1300, 720);
    // A widget reports hasFocus() only while its window is the active one, so the focus checks
    // further down depend on this call.
    QApplication::setActiveWindow(window.get());
    auto* scroll = cards_of(*window)[2]->findChild<QScrollArea*>();
    QScrollBar* bar = scroll->verticalScrollBar();
    // With nothing to scroll, value and maximum would both be 0 and the check after the twelve
    // notches would pass without any scrolling.
    ASSERT_GT(bar->maximum(), 0) << "the settings must scroll at this height";

    // Turning the wheel over the checkboxes scrolls the card; the scale combo and the
    // quality slider pass under the pointer and keep their values.
    const QPoint over_checks = centre_in(*window, window->ratio_checks.at("2x3"));
    // The point stays fixed while the card moves beneath it, and turn_wheel_down() looks up the
    // widget at that point afresh for each notch. That is how later notches can land on the combo
    // or the slider.
    for (int notch = 0; notch < 12; ++notch) {
        turn_wheel_down(*window, over_checks);
    }
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(window->scale_combo->currentIndex(), 0);
    EXPECT_EQ(window->quality_slider->value(), 94);

    // Turns right over each control change nothing while it has no focus...
    window->slider_x->setEnabled(true);  // an artwork with horizontal slack would do this
    // Combo and sliders have no common way to read a value, so each row brings its own reader. It
    // is called before and after each turn, and returns the current value each time.
    struct Control {
        const char* name;
        QWidget* widget;
        std::function<int()> value;
        QPushButton* mode = nullptr;  // the framing mode that shows the control
    };
    const Control controls[] = {
        {"scale", window->scale_combo, [&] { return window->scale_combo->currentIndex(); }},
        {"quality", window->quality_slider, [&] { return window->quality_slider->value(); }},
        {"pan x", window->slider_x, [&] { return window->slider_x->value(); },
         window->crop_mode_btn},
        {"border", window->matte_slider, [&] { return window->matte_slider->value(); },
         window->matte_mode_btn},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        // The pan slider and the border slider sit in rows of which only one is shown at a time. A
        // hidden control cannot be under the pointer, so its mode is switched on first; rows
        // without a mode need nothing.
        if (c.mode != nullptr) {
            c.mode->click();
        }
        // Back to the top, so that any scrolling by the next turn shows as a value above 0. Events
        // are processed before the centre is computed, since the mode click and the scrolling both
        // move widgets.
        bar->setValue(0);
        QApplication::processEvents();
        const QPoint over = centre_in(*window, c.widget);
        // Without this guard a control scrolled out of view would pass the "unchanged" check
        // simply because the wheel went to some other widget.
        ASSERT_EQ(window->childAt(over), c.widget) << "the control is not under the pointer";
        const int before = c.value();
        // Focus is parked on a button outside the controls under test, because the previous round
        // left it on a control.
        window->export_btn->setFocus();
        turn_wheel_down(*window, over);
        EXPECT_EQ(c.value(), before);
        // A widget whose focus policy includes the wheel would take the focus on this very turn,
        // and further notches would then change its value.
        EXPECT_FALSE(c.widget->hasFocus());
        // Only controls inside the settings scroll area can pass an ignored turn on to its scroll
        // bar; for the others an unchanged value is all there is to check.
        if (scroll->isAncestorOf(c.widget)) {
            EXPECT_GT(bar->value(), 0) << "the card did not scroll";
        }
        // ...and work as ever once it has it.
        bar->setValue(0);
        // The card was scrolled back first, so the point computed earlier lies over the control
        // again.
        c.widget->setFocus();
        ASSERT_TRUE(c.widget->hasFocus());
        turn_wheel_down(*window, over);
        // Each start value leaves room for a turn down: the combo can go from entry 0 to the next,
        // and the sliders at 94, 0 and 8 lie above their minimums of 75, -100 and 0. A control
        // already at its end would stay put and fail here.
        EXPECT_NE(c.value(), before);
    }
}

TEST(HeaderLogo, IsScaledToFitTheHeaderOrLeftOutWhenUnusable) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        QSize source;         // empty: no image file
        const char* content;  // written instead of an image when not null
        bool as_folder;
        QSize shown;  // empty: no logo
    };
    // Images are scaled to fit a 32x32 box with their proportions kept. 64x32 is halved to 32x16,
    // 10x40 shrinks by 40/32 to 8x32, and 16x16 is enlarged to fill the box. The last three rows
    // give no usable image and expect a null pixmap.
    const Case cases[] = {
        {"square and large", {256, 256}, nullptr, false, {32, 32}},
        {"small is enlarged", {16, 16}, nullptr, false, {32, 32}},
        {"wide", {64, 32}, nullptr, false, {32, 16}},
        {"tall", {10, 40}, nullptr, false, {8, 32}},
        {"missing", {}, nullptr, false, {}},
        {"not an image", {}, "this is not a PNG", false, {}},
        {"a folder of that name", {}, nullptr, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop, so each case starts with an empty folder and no file from the
        // previous case can be picked up.
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const fs::path root(tmp.path().toStdString());
        const fs::path file = root / "assets" / "app_icon.png";
        // The assets folder is made in each case, so "missing" means that only the icon file is
        // absent.
        fs::create_directories(file.parent_path());
        // A QSize written as {} is -1 by -1 and counts as empty. The branches are tried in the
        // order image, text, folder, and a row with none of them writes nothing.
        if (!c.source.isEmpty()) {
            QImage image(c.source, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
        } else if (c.content != nullptr) {
            QFile out(QString::fromStdString(file.string()));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.content);
        } else if (c.as_folder) {
            // Creates a directory under the icon's own name, so the path exists but cannot be read
            // as an image. A check for mere existence would not be enough to pass this case.
            fs::create_directories(file);
        }
        const QPixmap logo = _header_logo(root);
        EXPECT_EQ(logo.isNull(), c.shown.isEmpty());
        if (!c.shown.isEmpty()) {
            EXPECT_EQ(logo.size(), c.shown);
        }
    }
}

TEST_F(LayoutTest, HeaderKeepsAnEmptyLogoPlaceBeforeTheTitleWithoutAnAssetsFolder) {
    auto* outer = qobject_cast<QVBoxLayout*>(window->centralWidget()->layout());
    ASSERT_NE(outer, nullptr);
    // Item 0 of the outer layout is the header, a nested layout rather than a widget. The
    // positions are part of what is tested, so inserting anything before the header or the logo
    // breaks the lookups.
    QLayout* header = outer->itemAt(0)->layout();
    ASSERT_NE(header, nullptr);
    auto* logo = qobject_cast<QLabel*>(header->itemAt(0)->widget());
    ASSERT_NE(logo, nullptr);
    // The label is present even without a picture, which keeps the title column at position 1 of
    // the header in both cases.
    EXPECT_TRUE(logo->pixmap().isNull());
    EXPECT_TRUE(logo->text().isEmpty());
    QLayout* title_col = header->itemAt(1)->layout();
    ASSERT_NE(title_col, nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(title_col->itemAt(0)->widget())->objectName(), "Title");
    EXPECT_EQ(qobject_cast<QLabel*>(title_col->itemAt(1)->widget())->objectName(), "Tagline");
    EXPECT_EQ(outer->stretch(0), 0);
    // Only the middle row has a stretch factor, so it takes all added height while header and
    // footer keep theirs. The 100-pixel checks in
    // OuterCardsKeepTheirWidthsAndOnlyThePreviewCardGrows rest on this.
    EXPECT_EQ(outer->stretch(1), 1);
    EXPECT_EQ(outer->stretch(2), 0);
}

TEST(DefaultOutputFolder, IsDocumentsVantolineExportsUnderHomeAndNotCreated) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray saved_home = qgetenv("HOME");
    // HOME points to an empty temporary folder just for the one call, so the expected path is
    // known exactly. It is put back before the checks, so a failing check cannot leave the changed
    // value to later tests.
    qputenv("HOME", home.path().toUtf8());
    const std::filesystem::path folder = default_output_folder();
    qputenv("HOME", saved_home);

    EXPECT_EQ(folder,
              std::filesystem::path(home.path().toStdString()) / "Documents" / "Vantoline Exports");
    // Looks at the parent, "Documents". If that does not exist, the folder below it cannot either,
    // so one check covers both levels.
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path()));
}

// Whether anything listens to a signal of an object; the query is protected in QObject.
struct ConnectionProbe : QObject {
    static bool connected(const QObject* sender, const QMetaMethod& signal) {
        // C++ allows a protected member to be named through the derived class, and the resulting
        // pointer has the type of a QObject member. It can therefore be applied to any QObject,
        // not just to a ConnectionProbe.
        return (sender->*(&ConnectionProbe::isSignalConnected))(signal);
    }
    static bool connected(const QObject* sender, const char* signature) {
        const QMetaObject* meta = sender->metaObject();
        // The lookup compares text, so the signature must be in Qt's normalised form with the
        // argument types and no names or spaces, such as "valueChanged(int)". Inherited signals
        // are found as well; an unknown one gives -1.
        const int index = meta->indexOfSignal(signature);
        // A misspelt signal must fail loudly: in the list of unwired controls the plain answer
        // "not connected" would otherwise count as a pass.
        EXPECT_GE(index, 0) << meta->className() << " has no signal " << signature;
        return index >= 0 && connected(sender, meta->method(index));
    }
};

// The signal with this signal index (signals counted across the class hierarchy, as
// the spy hook reports them).
QMetaMethod signal_by_index(const QObject* sender, int signal_index) {
    const QMetaObject* meta = sender->metaObject();
    int seen = 0;
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        // The && runs the increment for signals only, so slots and other methods do not advance
        // the count. For index 2 the first two signals raise it to 2, and the third one found is
        // returned.
        if (method.methodType() == QMetaMethod::Signal && seen++ == signal_index) {
            return method;
        }
    }
    // An index beyond the last signal gives an invalid QMetaMethod.
    return {};
}

// Records, while alive, every emission by a widget of a signal that something listens
// to: during construction such an emission would run one of the window's handlers.
class ListenedEmissions {
  public:
    ListenedEmissions() {
        // The log is set before the callback is registered, and cleared only after it is
        // unregistered in the destructor, so the callback has a target for as long as Qt may call
        // it.
        log_ = &emissions;
        qt_register_signal_spy_callbacks(&callbacks_);
    }
    ~ListenedEmissions() {
        // Qt keeps the pointer, not a copy: unregister with a null set.
        qt_register_signal_spy_callbacks(nullptr);
        log_ = nullptr;
    }
    // log_ points at the emissions member of this very object, and destroying a copy would
    // unregister the callback while the original is still in use.
    ListenedEmissions(const ListenedEmissions&) = delete;
    ListenedEmissions& operator=(const ListenedEmissions&) = delete;

    std::vector<std::string> emissions;

  private:
    // Qt calls a plain function with no user data, so the callback can find its log only through a
    // static. It follows that just one recorder may be alive at a time.
    static inline std::vector<std::string>* log_ = nullptr;

    static void on_signal(QObject* sender, int signal_index, void**) {
        // The hook sees emissions of all QObjects, so those of timers, layouts, models and the
        // like are dropped here before the costlier lookup of the signal.
        if (log_ == nullptr || !sender->isWidgetType()) {
            return;
        }
        // The connection is checked at the moment of emission. A start value set before its
        // handler is connected is therefore not recorded, while one set after the connection is.
        const QMetaMethod signal = signal_by_index(sender, signal_index);
        // Qt's own bookkeeping listens to destroyed(); the window's handlers never do.
        if (signal.name() == "destroyed" || !ConnectionProbe::connected(sender, signal)) {
            return;
        }
        // One entry reads class name, object name and signature, separated by spaces, so that a
        // failure message tells which widget fired. The middle part is empty for a widget without
        // an object name.
        log_->push_back(std::string(sender->metaObject()->className()) + " " +
                        sender->objectName().toStdString() + " " +
                        signal.methodSignature().toStdString());
    }

    // Qt stores this pointer, so the set must outlive the registration.
    static inline QSignalSpyCallbackSet callbacks_{&on_signal, nullptr, nullptr, nullptr};
};

TEST(LayoutBuild, BuildingTheWindowEmitsNoSignalThatAHandlerListensTo) {
    // Declared outside the inner block so that the window outlives the first recorder and can be
    // used again with the second one.
    std::unique_ptr<VantolineApp> built;
    std::vector<std::string> emissions;
    {
        ListenedEmissions spy;
        built = std::make_unique<VantolineApp>();
        // Copied out because the recorder and its log end with this block. It must end there,
        // since a second recorder is created below and the two would share one static log pointer.
        emissions = spy.emissions;
    }
    EXPECT_TRUE(emissions.empty()) << ::testing::PrintToString(emissions);
    // The spy does see a listened signal when one fires.
    ListenedEmissions spy;
    // The slider starts at 8, so 9 is a real change; setting 8 again would emit nothing. The
    // expected count of exactly one also means that the handler sets off no further widget signal
    // that is listened to.
    built->matte_slider->setValue(9);
    EXPECT_EQ(spy.emissions.size(), 1u);
}

TEST_F(LayoutTest, ActingControlsAreWiredAndSettingsReadAtExportAreNot) {
    // The sender may be null, as button_captioned() returns null for a caption it does not find.
    // The loop over the wired controls checks for that before probing.
    struct Wire {
        const char* name;
        const QObject* sender;
        const char* signal;
    };
    QWidget* shell = window->centralWidget();
    std::vector<Wire> wired = {
        {"demo", button_captioned(shell, "Load Demo Sample"), "clicked(bool)"},
        {"+ Images", button_captioned(shell, "+ Images"), "clicked(bool)"},
        {"+ Folder", button_captioned(shell, "+ Folder"), "clicked(bool)"},
        {"Remove", button_captioned(shell, "Remove"), "clicked(bool)"},
        {"queue", window->queue_list, "currentRowChanged(int)"},
        {"title", window->title_input, "editingFinished()"},
        {"crop mode", window->crop_mode_btn, "clicked(bool)"},
        {"matte mode", window->matte_mode_btn, "clicked(bool)"},
        {"apply all", button_captioned(shell, "Apply to All Ratios"), "clicked(bool)"},
        {"pan x", window->slider_x, "valueChanged(int)"},
        {"pan y", window->slider_y, "valueChanged(int)"},
        {"center", button_captioned(shell, "Center"), "clicked(bool)"},
        {"border", window->matte_slider, "valueChanged(int)"},
        {"custom", button_captioned(shell, "Custom..."), "clicked(bool)"},
        {"one ratio", button_captioned(shell, "1"), "clicked(bool)"},
        {"all ratios", button_captioned(shell, "All"), "clicked(bool)"},
        {"scale", window->scale_combo, "currentIndexChanged(int)"},
        {"quality", window->quality_slider, "valueChanged(int)"},
        {"browse", button_captioned(shell, "Browse"), "clicked(bool)"},
        {"export", window->export_btn, "clicked(bool)"},
        {"cancel", window->cancel_btn, "clicked(bool)"},
    };
    for (const auto& [key, pill] : window->orient_buttons) {
        wired.push_back({"orientation pill", pill, "clicked(bool)"});
    }
    for (const auto& [key, tab] : window->ratio_tab_buttons) {
        wired.push_back({"ratio tab", tab, "clicked(bool)"});
    }
    // This picks up the "Custom..." button a second time next to the swatches. Probing it twice
    // does no harm, because the query changes nothing.
    for (QPushButton* chip : window->matte_bar->findChildren<QPushButton*>()) {
        wired.push_back({"swatch or custom", chip, "clicked(bool)"});
    }
    for (const Wire& w : wired) {
        // Fatal, because the probe reads the sender's meta-object and cannot work on null.
        ASSERT_NE(w.sender, nullptr) << w.name;
        EXPECT_TRUE(ConnectionProbe::connected(w.sender, w.signal)) << w.name;
    }

    // These controls have no handler for the signals listed; their state is simply there to be
    // read. Connecting one of them later, say to refresh a preview, means moving its row to the
    // wired list.
    std::vector<Wire> unwired = {
        {"jpg", window->fmt_jpg_btn, "clicked(bool)"},
        {"png", window->fmt_png_btn, "clicked(bool)"},
        {"jpg", window->fmt_jpg_btn, "toggled(bool)"},
        {"zip", window->zip_check, "toggled(bool)"},
        {"loose", window->loose_check, "toggled(bool)"},
        {"guide", window->guide_check, "toggled(bool)"},
        {"listing", window->listing_check, "toggled(bool)"},
        {"shop", window->shop_input, "textChanged(QString)"},
        {"shop", window->shop_input, "editingFinished()"},
        {"output", window->output_input, "textChanged(QString)"},
        {"output", window->output_input, "editingFinished()"},
    };
    // Both signals are probed because they differ: toggled fires on any change of state, also one
    // made by code, while clicked fires only for a click.
    for (const auto& [key, check] : window->ratio_checks) {
        unwired.push_back({"ratio check", check, "toggled(bool)"});
        unwired.push_back({"ratio check", check, "clicked(bool)"});
    }
    for (const Wire& w : unwired) {
        EXPECT_FALSE(ConnectionProbe::connected(w.sender, w.signal)) << w.name << " " << w.signal;
    }
}

}  // namespace
