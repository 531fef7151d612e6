// The window as the program styles it, at its minimum and its default size: every
// caption fits its control, nothing covers a neighbour, and every control lies inside
// the window and inside its card.
#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>

#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/vantoline_app.h"
#include "workflow_test_support.h"

namespace {

QString caption_of(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    return {};
}

std::string describe(const QWidget* widget) {
    return std::string(widget->metaObject()->className()) + " \"" +
           caption_of(widget).toStdString() + "\"";
}

bool has_caption(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QLabel*>(widget) != nullptr;
}

// The room a control gives its caption: a button's contents box after the style's
// border and padding (a check box's after its indicator), a label's contents rectangle.
QRect caption_room(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const bool check = qobject_cast<const QCheckBox*>(button) != nullptr;
        return button->style()->subElementRect(
            check ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
    }
    return widget->contentsRect();
}

// Where a shown widget lies wrong: past the window, into its card's border or margins,
// or, for scrolled settings (which may lie above or below the viewport), past its side.
void placement_faults(const VantolineApp& window, const QWidget* widget,
                      std::vector<std::string>& faults) {
    for (const QScrollArea* area : window.findChildren<QScrollArea*>()) {
        if (area->widget() != nullptr && area->widget()->isAncestorOf(widget)) {
            const int left = widget->mapTo(area->viewport(), QPoint(0, 0)).x();
            if (left < 0 || left + widget->width() > area->viewport()->width()) {
                faults.push_back(describe(widget) + " runs past the side of its scroll area");
            }
            return;
        }
    }
    if (!window.rect().contains(QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()))) {
        faults.push_back(describe(widget) + " lies outside the window");
    }
    for (const QFrame* card : window.centralWidget()->findChildren<QFrame*>("Card")) {
        const QRect inner = card->contentsRect().marginsRemoved(card->layout()->contentsMargins());
        if (card != widget && card->isAncestorOf(widget) &&
            !inner.contains(QRect(widget->mapTo(card, QPoint(0, 0)), widget->size()))) {
            faults.push_back(describe(widget) + " reaches into its card's margin");
        }
    }
}

// A caption wider than its room, or wrapped lines taller than the label.
void caption_faults(const QWidget* widget, std::vector<std::string>& faults) {
    const QString caption = caption_of(widget);
    if (caption.isEmpty()) {
        return;
    }
    const auto* label = qobject_cast<const QLabel*>(widget);
    if (label != nullptr && label->wordWrap()) {
        if (label->heightForWidth(label->width()) > label->height()) {
            faults.push_back(describe(widget) + " has no room for its wrapped lines");
        }
        return;
    }
    const int text = widget->fontMetrics().horizontalAdvance(caption);
    const int room = caption_room(widget).width();
    if (text > room) {
        faults.push_back(describe(widget) + " cuts its caption: " + std::to_string(text) +
                         " px of text in " + std::to_string(room));
    }
}

// Everything a user would see cut, covered or pushed out, one line per fault.
std::vector<std::string> layout_faults(const VantolineApp& window) {
    std::vector<std::string> faults;
    std::vector<const QWidget*> shown;
    for (const QWidget* widget : window.centralWidget()->findChildren<QWidget*>()) {
        if (widget->isVisible()) {
            shown.push_back(widget);
        }
    }
    for (const QWidget* widget : shown) {
        placement_faults(window, widget, faults);
        if (has_caption(widget)) {
            caption_faults(widget, faults);
        }
    }
    // No neighbour covers a button or label (the border slider once hid its "8%").
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            const QWidget* a = shown[i];
            const QWidget* b = shown[j];
            if (a->parentWidget() == b->parentWidget() && (has_caption(a) || has_caption(b)) &&
                a->geometry().intersects(b->geometry())) {
                faults.push_back(describe(a) + " overlaps " + describe(b));
            }
        }
    }
    return faults;
}

// The program's theme for the life of a test (the window is built under it, as main
// builds it); the application's own look returns afterwards.
class WindowFit : public ::testing::Test {
  protected:
    WindowFit() : sheet_(qApp->styleSheet()), palette_(QApplication::palette()) {
        apply_theme(*qApp);
        window = std::make_unique<VantolineApp>();
    }
    ~WindowFit() override {
        window.reset();
        qApp->setStyleSheet(sheet_);
        QApplication::setPalette(palette_);
    }

    void show_at(const QSize& size) {
        window->resize(size);
        window->show();
        QApplication::processEvents();
        window->resize(size);
        QApplication::processEvents();
    }

    workflow_test::TempDir tmp;
    std::unique_ptr<VantolineApp> window;

  private:
    QString sheet_;
    QPalette palette_;
};

TEST_F(WindowFit, NothingIsCutCoveredOrOutsideItsCardAtTheMinimumOrDefaultSize) {
    EXPECT_EQ(window->minimumHeight(), 720);
    EXPECT_GE(window->minimumWidth(), 1080);

    // A low-resolution source gives the badge its longest quality label.
    vantoline_core::ArtworkItem item;
    item.path = workflow_test::write_image(tmp.path() / "Low.png", 40, 60);
    item.title = "Low";
    item.width = 2400;
    item.height = 3600;

    struct State {
        const char* name;
        bool artwork;
        bool matte;
    };
    const State states[] = {
        {"as built", false, false},
        {"artwork, crop", true, false},
        {"artwork, matte", true, true},
    };
    for (const QSize size : {window->minimumSize(), QSize(1300, 840)}) {
        for (const State& state : states) {
            SCOPED_TRACE(std::string(state.name) + " at " + std::to_string(size.width()) + " x " +
                         std::to_string(size.height()));
            if (state.artwork && window->artworks.empty()) {
                window->artworks.push_back(item);
                window->_reload_queue(0);
            }
            (state.matte ? window->matte_mode_btn : window->crop_mode_btn)->click();
            show_at(size);
            ASSERT_EQ(window->size(), size);
            if (state.artwork) {
                ASSERT_TRUE(window->dpi_badge->isVisible());
                EXPECT_TRUE(window->dpi_badge->text().contains("Fair (moderate upscale)"))
                    << window->dpi_badge->text().toStdString();
            }
            const std::vector<std::string> faults = layout_faults(*window);
            EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
        }
    }
}

}  // namespace
