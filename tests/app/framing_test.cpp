// The framing controls: loading a framing into the controls, storing control changes,
// stage drags, "Center", titles, orientation, matte colours, apply-to-all and scales.
#include <gtest/gtest.h>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSlider>

#include <memory>
#include <string>
#include <vector>

#include "app/preview_stage.h"
#include "app/vantoline_app.h"
#include "core/presets.h"
#include "workflow_test_support.h"

namespace fs = std::filesystem;
using namespace workflow_test;
using vantoline_core::RatioFraming;

namespace {

// Checks the two-way link between the framing controls and the RatioFraming kept for each artwork
// and ratio key. Choosing a tab or an artwork loads the stored framing into sliders and mode
// pills; moving a control writes to the framing of the selected artwork under active_ratio_key.
// Offsets are doubles from -1 to 1 while the pan sliders hold whole hundredths, so many tests pin
// down when the exact value survives and when it is replaced by a slider step. Most tests queue
// small images first; the others show what the controls do without an artwork.
class FramingTest : public WindowTest {
  protected:
    // Queues `count` small portrait artworks; the last one ends up selected.
    void queue(int count = 1) {
        std::vector<fs::path> paths;
        for (int i = 0; i < count; ++i) {
            // The file stem becomes the title, so the tests can expect "art0" and "art1". At 54 x
            // 72 px the source is portrait, which settles the "auto" orientation.
            paths.push_back(write_image(tmp.path() / ("art" + std::to_string(i) + ".png"), 54, 72));
        }
        window->_ingest_paths(paths);
    }

    // Needs a selected artwork, as the index is dereferenced unchecked. The framing is looked up
    // on each call and so follows tab and selection changes, whereas a reference kept from an
    // earlier call stays with the old framing.
    RatioFraming& active_framing() {
        return window->artworks.at(static_cast<std::size_t>(*window->selected_index))
            .framing_for(window->active_ratio_key);
    }

    // Swatches are told apart by their tooltip.
    QPushButton* swatch(const char* name) {
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            if (b->toolTip() == name) {
                return b;
            }
        }
        ADD_FAILURE() << "no swatch " << name;
        return nullptr;
    }
};

TEST_F(FramingTest, LoadingAFramingRoundsOffsetsToTheSliderStepHalvesToEven) {
    struct Case {
        double offset;
        int slider;
    };
    // The slider shows offset x 100 with ties going to the even number: 12.5 gives 12, 37.5 gives
    // 38 and 0.5 gives 0. Rounding halves away from zero would give 13, 38 and 1.
    const Case cases[] = {{0.125, 12}, {0.375, 38}, {-0.125, -12},
                          {0.005, 0},  {1.0, 100},  {-1.0, -100}};
    queue();
    for (const Case& c : cases) {
        RatioFraming& framing = window->artworks[0].framing_for("4x5");
        framing.offset_x = c.offset;
        // The opposite sign on the other axis tests each tie in both directions.
        framing.offset_y = -c.offset;
        // From the second case on this tab is already active, so clicking it again must still
        // reload the framing.
        window->ratio_tab_buttons.at("4x5")->click();
        EXPECT_EQ(window->slider_x->value(), c.slider) << c.offset;
        EXPECT_EQ(window->slider_y->value(), -c.slider) << c.offset;
        // The code-driven slider moves were not stored back over the exact offsets.
        EXPECT_EQ(framing.offset_x, c.offset);
        EXPECT_EQ(framing.offset_y, -c.offset);
        // The flag marks slider moves made by code. If it stayed set, later moves by the user
        // could be taken for such moves.
        EXPECT_FALSE(window->_syncing_controls);
    }
}

TEST_F(FramingTest, TabLoadsModeBorderAndRowsOfTheFraming) {
    queue();
    // Filled in before its tab is opened, so the controls can only get these values by loading the
    // record.
    RatioFraming& matte = window->artworks[0].framing_for("1x1");
    matte.mode = "matte";
    matte.matte_percent = 17;
    window->ratio_tab_buttons.at("1x1")->click();
    EXPECT_EQ(window->active_ratio_key, "1x1");
    EXPECT_TRUE(window->ratio_tab_buttons.at("1x1")->isChecked());
    EXPECT_FALSE(window->ratio_tab_buttons.at("2x3")->isChecked());
    EXPECT_TRUE(window->matte_mode_btn->isChecked());
    EXPECT_FALSE(window->crop_mode_btn->isChecked());
    EXPECT_EQ(window->matte_slider->value(), 17);
    EXPECT_EQ(window->matte_pct_val->text(), "17%");
    // isHidden reports whether the row itself was hidden, which works even if the window is not
    // shown; isVisible would also depend on the parents.
    EXPECT_FALSE(window->matte_bar->isHidden());
    EXPECT_TRUE(window->crop_bar->isHidden());

    window->ratio_tab_buttons.at("2x3")->click();
    EXPECT_TRUE(window->crop_mode_btn->isChecked());
    EXPECT_EQ(window->matte_slider->value(), 8);
    EXPECT_FALSE(window->crop_bar->isHidden());
    EXPECT_TRUE(window->matte_bar->isHidden());
    // Loading 8 into the matte slider for the other tab must not be written back over the 17
    // stored here.
    EXPECT_EQ(window->artworks[0].framings.at("1x1").matte_percent, 17);
}

TEST_F(FramingTest, SlidersStoreAllThreeValuesSoADraggedOffsetBecomesItsStep) {
    queue();
    // A drag stores the exact sum and only then moves the slider to the nearest step, 12.34 to 12,
    // without storing that step.
    window->preview_stage->on_pan_delta(0.1234, 0.0);
    EXPECT_DOUBLE_EQ(active_framing().offset_x, 0.1234);
    EXPECT_EQ(window->slider_x->value(), 12);

    // Any slider change stores both offsets and the matte percentage from the sliders. Moving only
    // the vertical one therefore also turns the dragged 0.1234 into 0.12.
    window->slider_y->setValue(-7);
    EXPECT_DOUBLE_EQ(active_framing().offset_x, 0.12);
    EXPECT_DOUBLE_EQ(active_framing().offset_y, -0.07);
    EXPECT_EQ(active_framing().matte_percent, 8);

    window->matte_slider->setValue(21);
    EXPECT_EQ(active_framing().matte_percent, 21);
    EXPECT_EQ(window->matte_pct_val->text(), "21%");
    EXPECT_EQ(active_framing().mode, "crop");  // sliders never change the mode
}

TEST_F(FramingTest, StageDragsClampAtTheEdgesAndDoNothingInMatteMode) {
    queue();
    window->preview_stage->on_pan_delta(0.7, -0.7);
    // The second drag would reach 1.4 and -1.4; both axes stop exactly at the limit, which is why
    // plain equality is enough below.
    window->preview_stage->on_pan_delta(0.7, -0.7);
    EXPECT_EQ(active_framing().offset_x, 1.0);
    EXPECT_EQ(active_framing().offset_y, -1.0);
    EXPECT_EQ(window->slider_x->value(), 100);
    EXPECT_EQ(window->slider_y->value(), -100);
    EXPECT_FALSE(window->_syncing_controls);

    window->matte_mode_btn->click();
    // The stage callback can still be called in matte mode, so the handler itself has to ignore
    // it.
    window->preview_stage->on_pan_delta(-0.5, 0.5);
    EXPECT_EQ(active_framing().offset_x, 1.0);
    EXPECT_EQ(active_framing().offset_y, -1.0);
    EXPECT_EQ(window->slider_x->value(), 100);
}

TEST_F(FramingTest, CenterStoresZeroOnlyWhenASliderMoves) {
    queue();
    // 0.3 and -0.4 hundredths both round to slider position 0.
    window->preview_stage->on_pan_delta(0.003, -0.004);  // sliders stay at 0
    ASSERT_EQ(window->slider_x->value(), 0);
    // A Qt slider set to the value it already has emits no change signal, so nothing is stored and
    // the tiny offsets remain.
    button("Center")->click();
    EXPECT_DOUBLE_EQ(active_framing().offset_x, 0.003);
    EXPECT_DOUBLE_EQ(active_framing().offset_y, -0.004);

    window->preview_stage->on_pan_delta(0.3, 0.0);
    // The horizontal slider moves from 30 to 0, and that one change stores every slider value. The
    // vertical -0.004 is thereby cleared too, although its own slider never moved.
    button("Center")->click();
    EXPECT_EQ(active_framing().offset_x, 0.0);
    EXPECT_EQ(active_framing().offset_y, 0.0);
    EXPECT_EQ(window->slider_x->value(), 0);
}

TEST_F(FramingTest, ModePillsSwitchRowsAndStoreOnlyTheMode) {
    queue();
    RatioFraming& framing = active_framing();
    // Written past the controls, so the sliders still show the defaults. If the pill stored more
    // than the mode, these two values would be overwritten.
    framing.offset_x = 0.25;
    framing.matte_percent = 3;
    window->matte_mode_btn->click();
    EXPECT_EQ(framing.mode, "matte");
    EXPECT_EQ(framing.offset_x, 0.25);
    EXPECT_EQ(framing.matte_percent, 3);
    EXPECT_FALSE(window->matte_bar->isHidden());
    EXPECT_TRUE(window->crop_bar->isHidden());
    window->crop_mode_btn->click();
    EXPECT_EQ(framing.mode, "crop");
    EXPECT_TRUE(window->matte_bar->isHidden());
}

TEST_F(FramingTest, WithoutArtworkControlsMoveButNothingIsStoredUntilOneIsSelected) {
    window->ratio_tab_buttons.at("4x5")->click();
    EXPECT_EQ(window->active_ratio_key, "4x5");
    EXPECT_TRUE(window->ratio_tab_buttons.at("4x5")->isChecked());
    window->matte_mode_btn->click();
    EXPECT_FALSE(window->matte_bar->isHidden());
    EXPECT_TRUE(window->crop_bar->isHidden());
    window->matte_slider->setValue(12);
    // The percentage label follows the slider even when there is no framing to store it in.
    EXPECT_EQ(window->matte_pct_val->text(), "12%");
    window->preview_stage->on_pan_delta(0.5, 0.5);  // nothing to pan
    EXPECT_EQ(window->slider_x->value(), 0);

    queue();
    // The newly selected artwork's framing for the kept ratio restores the controls.
    EXPECT_EQ(window->active_ratio_key, "4x5");
    // Selecting the artwork creates its framing with defaults; the matte mode and 12% set while
    // nothing was selected are not carried into it.
    EXPECT_EQ(window->artworks[0].framings.at("4x5"), RatioFraming{});
    EXPECT_TRUE(window->crop_mode_btn->isChecked());
    EXPECT_FALSE(window->crop_bar->isHidden());
    EXPECT_TRUE(window->matte_bar->isHidden());
    EXPECT_EQ(window->matte_slider->value(), 8);
    EXPECT_EQ(window->matte_pct_val->text(), "8%");
}

TEST_F(FramingTest, SwitchingArtworksKeepsTheRatioAndCreatesDefaultFramings) {
    queue(2);
    // Queueing leaves the last artwork selected, so the first has to be chosen explicitly.
    window->queue_list->setCurrentRow(0);
    window->ratio_tab_buttons.at("11x14")->click();
    window->matte_mode_btn->click();
    window->matte_slider->setValue(20);
    // Framings are created on demand, so the second artwork has none for a ratio that was opened
    // only on the first.
    ASSERT_FALSE(window->artworks[1].framings.contains("11x14"));

    window->queue_list->setCurrentRow(1);
    EXPECT_EQ(window->selected_index, 1);
    EXPECT_EQ(window->active_ratio_key, "11x14");
    EXPECT_TRUE(window->ratio_tab_buttons.at("11x14")->isChecked());
    // at() throws for an absent key, so this checks both that the selection created the entry and
    // that it holds the defaults.
    EXPECT_EQ(window->artworks[1].framings.at("11x14"), RatioFraming{});
    EXPECT_TRUE(window->crop_mode_btn->isChecked());
    EXPECT_EQ(window->matte_slider->value(), 8);
    EXPECT_EQ(window->title_input->text(), "art1");

    window->queue_list->setCurrentRow(0);
    EXPECT_TRUE(window->matte_mode_btn->isChecked());
    EXPECT_EQ(window->matte_slider->value(), 20);
    EXPECT_EQ(window->artworks[0].framings.at("11x14").matte_percent, 20);
}

TEST_F(FramingTest, TitleEditsAreTrimmedAndBlankTitlesIgnored) {
    struct Case {
        const char* typed;
        const char* stored;
    };
    // The cases build on each other: a blank entry is expected to keep the title stored by the
    // case before it. The third uses an ideographic and a no-break space, so trimming must cover
    // Unicode whitespace and not just ASCII.
    const Case cases[] = {
        {"  Sunset Over Dunes \t", "Sunset Over Dunes"},
        {"   ", "Sunset Over Dunes"},
        {"\u3000Zen\u00A0", "Zen"},
        {"", "Zen"},
    };
    queue();
    for (const Case& c : cases) {
        window->title_input->setText(QString::fromUtf8(c.typed));
        // setText does not emit editingFinished, so the signal that commits the title is sent by
        // hand.
        Q_EMIT window->title_input->editingFinished();
        EXPECT_EQ(window->artworks[0].title, c.stored) << c.typed;
        EXPECT_TRUE(
            window->queue_list->item(0)->text().startsWith(QString::fromUtf8(c.stored) + "\n"));
        // Rewriting the row's caption must not disturb the selection.
        EXPECT_EQ(window->selected_index, 0);
    }
}

TEST_F(FramingTest, OrientationPillsStoreTheChoiceAndRecaptionTheRow) {
    queue();
    window->orient_buttons.at("landscape")->click();
    EXPECT_EQ(window->artworks[0].orientation, "landscape");
    // The caption keeps the source's own 54 × 72 size; only the orientation word changes.
    EXPECT_EQ(window->queue_list->item(0)->text(),
              QString::fromUtf8("art0\n54 × 72 px  •  Landscape"));
    EXPECT_TRUE(window->orient_buttons.at("landscape")->isChecked());
    // The largest 2:3 print at this scale is 16x24 in, so at 300 DPI the landscape output is 24 x
    // 300 = 7200 by 16 x 300 = 4800.
    EXPECT_TRUE(window->preview_info->text().contains(QString::fromUtf8("7200 × 4800 px")));

    window->orient_buttons.at("auto")->click();
    EXPECT_EQ(window->artworks[0].orientation, "auto");
    EXPECT_TRUE(window->queue_list->item(0)->text().endsWith("Portrait"));
}

TEST_F(FramingTest, SwatchesKeepTheirCaseAndTheColourDialogGivesLowerCase) {
    swatch("Warm Cream")->click();  // no artwork needed
    EXPECT_EQ(window->matte_color, "#FAF7F2");

    QString title;
    QColor initial;
    {
        ModalResponder responder([&](QWidget* modal) {
            auto* dialog = qobject_cast<QColorDialog*>(modal);
            // A failed ASSERT inside the lambda leaves only the lambda, not the test.
            ASSERT_NE(dialog, nullptr);
            title = dialog->windowTitle();
            initial = dialog->currentColor();
            // Picks the colour the dialog already opened with, so the stored string can differ
            // only in letter case.
            dialog->setCurrentColor(QColor(0xFA, 0xF7, 0xF2));
            dialog->accept();
        });
        button("Custom...")->click();
        // Closing the inner scope ends this responder before the rejecting one below is created.
        EXPECT_EQ(responder.seen(), 1);
    }
    EXPECT_EQ(title, "Choose Matte Color");
    EXPECT_EQ(initial, QColor(0xFA, 0xF7, 0xF2));
    EXPECT_EQ(window->matte_color, "#faf7f2");

    ModalResponder cancel;  // rejects
    button("Custom...")->click();
    EXPECT_EQ(cancel.seen(), 1);
    // Rejecting the dialog must leave the stored colour untouched.
    EXPECT_EQ(window->matte_color, "#faf7f2");
}

TEST_F(FramingTest, ApplyToAllCopiesTheActiveFramingToEveryRatioOfThatArtworkOnly) {
    queue(2);
    window->status_label->setText("before");
    window->artworks[1].title = "Blue Hour";
    RatioFraming& source = active_framing();
    source.offset_x = -0.3;
    window->matte_mode_btn->click();
    // This stores the pan sliders as well, and the direct write to offset_x above did not go
    // through them, so the offset has to be set again afterwards.
    window->matte_slider->setValue(12);
    source.offset_x = -0.3;  // the slider change re-read the pan sliders
    button("Apply to All Ratios")->click();

    // Walks the full preset list, including ratios whose tabs were never opened, so the button has
    // to create those framings too.
    for (const vantoline_core::RatioPreset& preset : vantoline_core::RATIO_PRESETS) {
        const RatioFraming& f = window->artworks[1].framings.at(std::string(preset.key));
        EXPECT_EQ(f.mode, "matte") << preset.key;
        EXPECT_EQ(f.matte_percent, 12) << preset.key;
        EXPECT_EQ(f.offset_x, -0.3) << preset.key;
        EXPECT_EQ(f.offset_y, 0.0) << preset.key;
    }
    // The artwork that is not selected must still hold nothing but defaults.
    for (const auto& [key, f] : window->artworks[0].framings) {
        EXPECT_EQ(f, RatioFraming{}) << key;
    }
    EXPECT_EQ(window->status_label->text(),
              "Applied matte framing to all ratios for \"Blue Hour\".");
}

TEST_F(FramingTest, ApplyToAllWithoutArtworkWritesNoStatus) {
    window->status_label->setText("before");
    button("Apply to All Ratios")->click();
    // With nothing selected the button does nothing, so it must not claim success in the status
    // line.
    EXPECT_EQ(window->status_label->text(), "before");
}

TEST_F(FramingTest, ScaleChangesRecaptionTheRatioBoxesKeepTheirTicksAndRefresh) {
    struct Case {
        int index;
        const char* caption_2x3;
        const char* caption_iso;
        const char* output;
    };
    // Outputs are the largest print at 300 DPI, 24 x 300 = 7200 for index 1 and 16 x 300 = 4800
    // for index 0. The native case crops the 54 x 72 source to 2:3, and 72 x 2 / 3 = 48. Index 0
    // comes last so that returning to it is a real change of the combo box.
    const Case cases[] = {
        {1, "2:3 Ratio  (4x6 to 24x36 in)", "ISO A-Series  (A5 to A1)", "7200 × 10800 px"},
        {2, "2:3 Ratio  (Native DPI)", "ISO A-Series  (Native DPI)", "48 × 72 px"},
        {0, "2:3 Ratio  (4x6 to 16x24 in)", "ISO A-Series  (A5 to A2)", "4800 × 7200 px"},
    };
    queue();
    // Ticked by hand next to the default 2x3, so the loop can tell kept ticks from boxes reset to
    // their defaults.
    window->ratio_checks.at("iso")->setChecked(true);
    for (const Case& c : cases) {
        window->scale_combo->setCurrentIndex(c.index);
        EXPECT_EQ(window->ratio_checks.at("2x3")->text(), c.caption_2x3);
        EXPECT_EQ(window->ratio_checks.at("iso")->text(), c.caption_iso);
        EXPECT_TRUE(window->ratio_checks.at("2x3")->isChecked());
        EXPECT_TRUE(window->ratio_checks.at("iso")->isChecked());
        EXPECT_FALSE(window->ratio_checks.at("1x1")->isChecked());
        EXPECT_TRUE(window->preview_info->text().contains(QString::fromUtf8(c.output)))
            << window->preview_info->text().toStdString();
    }
}

}  // namespace
