// Widget tree of the main window: header, the three cards and the footer.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <system_error>

#include "app/app_version.h"
#include "app/guarded.h"
#include "app/preview_stage.h"
#include "app/runtime_paths.h"
#include "app/vantoline_app.h"
#include "core/presets.h"
#include "core/util.h"

namespace {

using vantoline_core::MATTE_SWATCHES;
using vantoline_core::RATIO_PRESETS;

// Passing the size explicitly matters because a string_view need not end in a NUL; building from
// data() alone could read past the end of the view.
QString qstr(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A slot that runs `handler` so that no error crosses Qt's event loop, and ignores
// whatever value the signal carries: the handlers read the widgets themselves.
template <class F>
auto guarded_slot(F handler) {
    // The lambda takes no parameters, which Qt accepts for a signal with more arguments. A handler
    // that needs the signal's value, such as the row or quality handler below, must use
    // run_guarded directly.
    return [handler = std::move(handler)]() { run_guarded(handler); };
}

// The label has no parent here; it gains one once the layout it is added to belongs to a widget.
// Object names are for styling and may repeat: many labels share "Muted", so a lookup by name
// would not single one out.
QLabel* make_label(const QString& text, const char* object_name = nullptr) {
    auto* label = new QLabel(text);
    if (object_name != nullptr) {
        label->setObjectName(object_name);
    }
    return label;
}

// The style sheet selects buttons by this property; it is set once, before the
// button is first shown, so no re-polish is ever needed.
QPushButton* make_button(const QString& text, const char* variant) {
    auto* button = new QPushButton(text);
    if (variant != nullptr) {
        button->setProperty("variant", QString::fromLatin1(variant));
    }
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Being checkable does not make a pill exclusive. Callers also put it in a QButtonGroup, whose
// default exclusive mode unchecks the previous pill; without a group, several pills could stay
// down together.
QPushButton* make_pill(const QString& text) {
    QPushButton* pill = make_button(text, "pill");
    pill->setCheckable(true);
    return pill;
}

// Lets a combo box or slider take wheel turns only while it has the keyboard focus (it
// was clicked or tabbed to). Otherwise a turn meant to scroll the export card would
// change whichever setting passes under the pointer; the ignored turn goes on to the
// parents, where the scroll area takes it.
class WheelNeedsFocus : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            const auto* control = qobject_cast<QWidget*>(watched);
            if (control != nullptr && !control->hasFocus()) {
                // Both steps are needed. Returning true keeps the control from seeing the turn,
                // while ignore() clears the accepted flag that Qt sets before delivery; with the
                // flag still set, Qt would take the turn as used and not offer it to the parent.
                event->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// A new QSlider is at 0, and setRange moves that into the range: -100 to 100 leaves it centred at
// 0, while 75 to 98 puts it at 75. Callers wanting another start set it themselves, before
// connecting valueChanged.
QSlider* make_slider(int minimum, int maximum) {
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(minimum, maximum);
    return slider;
}

// Tab captions are the preset labels without the " Ratio" suffix; labels that do not
// carry it ("ISO A-Series", "1:1 Square") stay as they are.
QString tab_caption(std::string_view label) {
    QString caption = qstr(label);
    // remove() deletes each case-sensitive match wherever it stands in the text, not just at the
    // end.
    caption.remove(QStringLiteral(" Ratio"));
    return caption;
}

// At build time the checkboxes show the full-scale tags; the constructor relabels
// them for the scale the combo starts with.
QString ratio_check_caption(const vantoline_core::RatioPreset& preset) {
    return qstr(preset.label) + QStringLiteral("  (") + qstr(preset.short_tag) +
           QStringLiteral(")");
}

// The colour goes into the sheet as it stands, so it must be a complete style sheet colour. The
// 11px radius is half the 22 px side given to each chip in _build_center_card, which makes the
// chip round; change the two together.
QString swatch_style(std::string_view hex) {
    return QStringLiteral("QPushButton { background: ") + qstr(hex) +
           QStringLiteral(
               "; border: 1px solid #b8c2bd; border-radius: 11px; padding: 0px; }"
               "QPushButton:hover { border: 2px solid #17755d; }");
}

}  // namespace

// The cards are built before status_label and progress exist, so no handler that touches those may
// run during card building. The card builders therefore set starting values first and connect
// value signals afterwards.
void VantolineApp::_build_ui() {
    auto* shell = new QWidget();
    shell->setObjectName("Shell");
    setCentralWidget(shell);

    auto* outer = new QVBoxLayout(shell);
    outer->setContentsMargins(16, 12, 16, 10);
    outer->setSpacing(10);

    auto* header = new QHBoxLayout();
    header->setSpacing(10);
    auto* icon_lbl = new QLabel();
    // A missing or unreadable logo comes back as a null pixmap; the label then stays empty and the
    // header is otherwise the same.
    const QPixmap png_icon = _header_logo(RESOURCE_ROOT);
    if (!png_icon.isNull()) {
        icon_lbl->setPixmap(png_icon);
    }
    header->addWidget(icon_lbl);
    auto* title_col = new QVBoxLayout();
    title_col->setSpacing(0);
    title_col->addWidget(make_label(QString::fromUtf8(PRODUCT_NAME), "Title"));
    title_col->addWidget(make_label(QString::fromUtf8(PRODUCT_TAGLINE), "Tagline"));
    header->addLayout(title_col);
    header->addStretch(1);
    QPushButton* demo_btn = make_button(QStringLiteral("Load Demo Sample"), "quiet");
    connect(demo_btn, &QPushButton::clicked, this, guarded_slot([this] { load_demo_sample(); }));
    header->addWidget(demo_btn);
    outer->addLayout(header, 0);

    auto* columns = new QHBoxLayout();
    columns->setSpacing(12);
    columns->addWidget(_build_left_card(), 0);
    // Only the centre card gets a stretch factor. The side cards have fixed widths of 295 and 390
    // px, so extra window width goes to the preview.
    columns->addWidget(_build_center_card(), 1);
    columns->addWidget(_build_right_card(), 0);
    outer->addLayout(columns, 1);

    auto* footer = new QHBoxLayout();
    footer->setSpacing(12);
    status_label = make_label(
        QStringLiteral("Ready. Local processing only — your artwork never leaves your PC."),
        "Muted");
    footer->addWidget(status_label, 1);
    progress = new QProgressBar();
    progress->setFixedWidth(240);
    // The bar is a thin 8 px rule; left to its size hint it is stretched to the status
    // label's line height.
    progress->setFixedHeight(8);
    progress->setTextVisible(false);
    progress->setValue(0);
    footer->addWidget(progress, 0, Qt::AlignVCenter);
    outer->addLayout(footer, 0);

    // A combo box's default wheel focus would take the focus on the first turn over it.
    auto* wheel_guard = new WheelNeedsFocus(this);
    QList<QWidget*> wheel_controls;
    // This search must come after the columns are added to `outer`: until then the cards are not
    // children of `shell`, and findChildren would miss their controls. A combo box or slider
    // created later needs the same two calls by hand.
    for (QComboBox* combo : shell->findChildren<QComboBox*>()) {
        wheel_controls.push_back(combo);
    }
    // Scroll bars are not caught here: QScrollBar derives from QAbstractSlider, not QSlider, so
    // the export card's own bar keeps its normal wheel behaviour.
    for (QSlider* slider : shell->findChildren<QSlider*>()) {
        wheel_controls.push_back(slider);
    }
    for (QWidget* control : wheel_controls) {
        control->setFocusPolicy(Qt::StrongFocus);
        control->installEventFilter(wheel_guard);
    }
}

// Needs crop_bar and matte_bar, so it must run after _build_ui. A layout leaves a hidden widget
// out of its size, so without the shared width the window minimum would reflect just the row
// visible at the time.
void VantolineApp::_fit_minimum_size() {
    // Sizes follow the style sheet, which a widget takes when it is polished.
    ensurePolished();
    // Only one framing row shows at a time; both claim the wider one's width, so that
    // switching the framing mode never needs more room than the window has.
    const int framing_row_width =
        std::max(crop_bar->minimumSizeHint().width(), matte_bar->minimumSizeHint().width());
    crop_bar->setMinimumWidth(framing_row_width);
    matte_bar->setMinimumWidth(framing_row_width);
    // Comes after the two rows are widened so that the hint includes them. expandedTo takes the
    // larger of each dimension: a minimum of 1000×600 and a hint of 1100×550 give 1100×600, so an
    // existing minimum is not reduced.
    setMinimumSize(minimumSize().expandedTo(minimumSizeHint()));
}

// Returns the frame together with the layout it owns. The frame has no parent yet, so the caller
// must place it in a layout to hand over ownership. Without a width the card can stretch.
std::pair<QFrame*, QVBoxLayout*> VantolineApp::_make_card(std::optional<int> width) {
    auto* card = new QFrame();
    card->setObjectName("Card");
    if (width.has_value()) {
        card->setFixedWidth(*width);
    }
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    return {card, layout};
}

QFrame* VantolineApp::_divider() {
    auto* line = new QFrame();
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #e6ebe8; margin: 2px 0px;"));
    return line;
}

QFrame* VantolineApp::_build_left_card() {
    auto [card, layout] = _make_card(295);
    layout->addWidget(make_label(QStringLiteral("1. Artwork Queue"), "Section"));

    auto* btns = new QHBoxLayout();
    btns->setSpacing(6);
    QPushButton* add_img = make_button(QStringLiteral("+ Images"), "primary");
    connect(add_img, &QPushButton::clicked, this, guarded_slot([this] { add_images(); }));
    QPushButton* add_dir = make_button(QStringLiteral("+ Folder"), "quiet");
    connect(add_dir, &QPushButton::clicked, this, guarded_slot([this] { add_folder(); }));
    QPushButton* rem_btn = make_button(QStringLiteral("Remove"), "quiet");
    connect(rem_btn, &QPushButton::clicked, this, guarded_slot([this] { remove_selected(); }));
    btns->addWidget(add_img);
    btns->addWidget(add_dir);
    btns->addWidget(rem_btn);
    layout->addLayout(btns);

    queue_list = new QListWidget();
    queue_list->setIconSize(QSize(44, 44));
    // Connected directly because the handler needs the row, which is -1 when no row is current.
    // _reload_queue blocks this signal while it refills the list, then sets the final row with
    // signals on; for an empty queue it clears selected_index itself.
    connect(queue_list, &QListWidget::currentRowChanged, this,
            [this](int row) { run_guarded([this, row] { _on_select_artwork(row); }); });
    layout->addWidget(queue_list, 1);

    layout->addWidget(make_label(QStringLiteral("Export File Title"), "Muted"));
    title_input = new QLineEdit();
    title_input->setPlaceholderText(QStringLiteral("Artwork name for output files..."));
    // editingFinished comes on Return or when the field loses focus, so the title is applied once
    // per edit rather than at each keystroke.
    connect(title_input, &QLineEdit::editingFinished, this,
            guarded_slot([this] { _apply_item_meta(); }));
    layout->addWidget(title_input);

    layout->addWidget(make_label(QStringLiteral("Print Orientation"), "Muted"));
    auto* orient_row = new QHBoxLayout();
    orient_row->setSpacing(6);
    // The group handles exclusivity but does not own the pills; the widget tree does.
    // orient_buttons likewise holds plain pointers that are valid while those widgets live.
    orient_group = new QButtonGroup(this);
    orient_buttons.clear();
    static constexpr std::pair<const char*, const char*> kOrientations[] = {
        {"Auto", "auto"}, {"Portrait", "portrait"}, {"Landscape", "landscape"}};
    for (const auto& [caption, value] : kOrientations) {
        QPushButton* pill = make_pill(QString::fromLatin1(caption));
        // The lambda captures its own copy of the string, and the same text is the pill's key in
        // orient_buttons.
        const std::string orientation = value;
        connect(pill, &QPushButton::clicked, this,
                guarded_slot([this, orientation] { _set_orientation(orientation); }));
        orient_group->addButton(pill);
        orient_buttons[orientation] = pill;
        orient_row->addWidget(pill);
    }
    // setChecked does not emit clicked, so this marks the default without running
    // _set_orientation. at() throws if the table above no longer has an "auto" entry.
    orient_buttons.at("auto")->setChecked(true);
    layout->addLayout(orient_row);
    return card;
}

QFrame* VantolineApp::_build_center_card() {
    auto [card, layout] = _make_card();

    auto* top = new QHBoxLayout();
    top->addWidget(make_label(QStringLiteral("2. Live Ratio Framing Preview"), "Section"));
    top->addStretch(1);
    dpi_badge = new QLabel(QString());
    // _refresh_preview replaces this whole sheet with its own base style plus colours, and that
    // base repeats these font, padding and radius values. Change both places, or the badge will
    // look different after its first refresh.
    dpi_badge->setStyleSheet(QStringLiteral(
        "font-size: 11px; font-weight: 700; padding: 3px 10px; border-radius: 10px;"));
    // Hidden until there is something to rate: _refresh_preview shows the badge for a selected
    // artwork and hides it again when there is none.
    dpi_badge->hide();
    top->addWidget(dpi_badge);
    layout->addLayout(top);

    auto* tabs_row = new QHBoxLayout();
    tabs_row->setSpacing(6);
    ratio_tab_group = new QButtonGroup(this);
    ratio_tab_buttons.clear();
    for (const auto& preset : RATIO_PRESETS) {
        QPushButton* tab = make_pill(tab_caption(preset.label));
        const std::string key(preset.key);
        connect(tab, &QPushButton::clicked, this,
                guarded_slot([this, key] { _select_ratio_tab(key); }));
        ratio_tab_group->addButton(tab);
        ratio_tab_buttons[key] = tab;
        tabs_row->addWidget(tab);
    }
    tabs_row->addStretch(1);
    // A key with no tab leaves all tabs unchecked instead of throwing. _refresh_preview is
    // stricter: it looks up the same key with at().
    if (const auto it = ratio_tab_buttons.find(active_ratio_key); it != ratio_tab_buttons.end()) {
        it->second->setChecked(true);
    }
    layout->addLayout(tabs_row);

    // The stage reports a drag through this callback, so the guard is applied here as it is for
    // the slots.
    preview_stage = new PreviewStage(
        [this](double dx, double dy) { run_guarded([this, dx, dy] { _on_stage_pan(dx, dy); }); });
    layout->addWidget(preview_stage, 1);

    // _refresh_preview sets the same sentence when nothing is selected, so the two texts must be
    // edited together.
    preview_info = make_label(
        QStringLiteral("Add wall art images or click \"Load Demo Sample\" to inspect framing."),
        "Muted");
    // Without wrapping, the label's minimum width would be that of its whole text, and the long
    // output line from _refresh_preview could force the window wider.
    preview_info->setWordWrap(true);
    layout->addWidget(preview_info);

    auto* mode_row = new QHBoxLayout();
    mode_row->setSpacing(6);
    framing_group = new QButtonGroup(this);
    crop_mode_btn = make_pill(QStringLiteral("Fill (Smart Crop)"));
    // The starting state is spread over three places that must agree: this pill is checked,
    // crop_bar is left visible, and matte_bar is hidden below.
    crop_mode_btn->setChecked(true);
    // clicked is also emitted when the pill already checked is pressed again, so _set_framing_mode
    // can be called with the mode already in force.
    connect(crop_mode_btn, &QPushButton::clicked, this,
            guarded_slot([this] { _set_framing_mode("crop"); }));
    matte_mode_btn = make_pill(QStringLiteral("Fit + Matte Border (No Crop)"));
    connect(matte_mode_btn, &QPushButton::clicked, this,
            guarded_slot([this] { _set_framing_mode("matte"); }));
    framing_group->addButton(crop_mode_btn);
    framing_group->addButton(matte_mode_btn);
    QPushButton* apply_all = make_button(QStringLiteral("Apply to All Ratios"), "quiet");
    connect(apply_all, &QPushButton::clicked, this,
            guarded_slot([this] { _apply_framing_to_all(); }));
    mode_row->addWidget(crop_mode_btn);
    mode_row->addWidget(matte_mode_btn);
    mode_row->addStretch(1);
    mode_row->addWidget(apply_all);
    layout->addLayout(mode_row);

    crop_bar = new QWidget();
    auto* crop_l = new QHBoxLayout(crop_bar);
    crop_l->setContentsMargins(0, 2, 0, 0);
    crop_l->setSpacing(10);
    QLabel* pan_x_lbl = make_label(QStringLiteral("Pan X"), "Muted");
    // _refresh_preview enables a pan slider just for the axis with something to crop. A 3000×2000
    // source (1.5) on a 4000×6000 target (0.667) exceeds the 0.005 threshold in width, so slider_x
    // is enabled and slider_y disabled.
    slider_x = make_slider(-100, 100);
    // valueChanged, unlike clicked, is also emitted when code calls setValue with a new value.
    // Code that loads stored framing into the sliders must block signals or expect this handler to
    // run.
    connect(slider_x, &QSlider::valueChanged, this,
            guarded_slot([this] { _on_framing_controls_changed(); }));
    QLabel* pan_y_lbl = make_label(QStringLiteral("Pan Y"), "Muted");
    slider_y = make_slider(-100, 100);
    connect(slider_y, &QSlider::valueChanged, this,
            guarded_slot([this] { _on_framing_controls_changed(); }));
    QPushButton* center_btn = make_button(QStringLiteral("Center"), "quiet");
    connect(center_btn, &QPushButton::clicked, this, guarded_slot([this] { _reset_center(); }));
    crop_l->addWidget(pan_x_lbl);
    crop_l->addWidget(slider_x, 1);
    crop_l->addWidget(pan_y_lbl);
    crop_l->addWidget(slider_y, 1);
    crop_l->addWidget(center_btn);
    layout->addWidget(crop_bar);

    matte_bar = new QWidget();
    auto* matte_l = new QHBoxLayout(matte_bar);
    matte_l->setContentsMargins(0, 2, 0, 0);
    matte_l->setSpacing(8);
    QLabel* border_lbl = make_label(QStringLiteral("Border"), "Muted");
    matte_slider = make_slider(0, 25);
    // Set before the connection below, because the handler would otherwise run while the card is
    // half built. The "8%" text is written by hand and must match this value.
    matte_slider->setValue(8);
    matte_slider->setFixedWidth(96);
    matte_pct_val = new QLabel(QStringLiteral("8%"));
    matte_pct_val->setStyleSheet(
        QStringLiteral("font-size: 12px; font-weight: 600; color: #17755d; min-width: 30px;"));
    connect(matte_slider, &QSlider::valueChanged, this,
            guarded_slot([this] { _on_framing_controls_changed(); }));
    matte_l->addWidget(border_lbl);
    matte_l->addWidget(matte_slider);
    matte_l->addWidget(matte_pct_val);
    matte_l->addWidget(make_label(QStringLiteral("Matte:"), "Muted"));
    for (const auto& swatch : MATTE_SWATCHES) {
        auto* chip = new QPushButton();
        chip->setFixedSize(22, 22);
        chip->setToolTip(qstr(swatch.name));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(swatch_style(swatch.hex));
        const std::string hex(swatch.hex);
        connect(chip, &QPushButton::clicked, this,
                guarded_slot([this, hex] { _set_matte_color(hex); }));
        matte_l->addWidget(chip);
    }
    QPushButton* custom_btn = make_button(QStringLiteral("Custom..."), "quiet");
    connect(custom_btn, &QPushButton::clicked, this, guarded_slot([this] { _pick_matte_color(); }));
    matte_l->addWidget(custom_btn);
    matte_l->addStretch(1);
    // An explicit hide() survives the showing of the parent window; without it both framing rows
    // would appear at start.
    matte_bar->hide();
    layout->addWidget(matte_bar);

    return card;
}

QFrame* VantolineApp::_build_right_card() {
    auto [card, outer_layout] = _make_card(390);
    // The title and the action row go into outer_layout, outside the scroll area, so Export and
    // Cancel stay visible however far the settings are scrolled.
    outer_layout->addWidget(make_label(QStringLiteral("3. Export Print Pack"), "Section"));

    auto* scroll = new QScrollArea();
    scroll->setWidgetResizable(true);
    // With no horizontal bar, content wider than the viewport is cut off. The 390 px card less 32
    // px of margins and the 12 px right margin leaves at most 346 px for a row, and less when the
    // vertical bar takes space.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setObjectName("ScrollViewport");
    auto* inner = new QWidget();
    inner->setObjectName("ScrollBody");
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 12, 0);
    layout->setSpacing(8);
    // The scroll area takes ownership of `inner`, whose layout must already be set at this point;
    // rows may still be added to that layout afterwards.
    scroll->setWidget(inner);
    outer_layout->addWidget(scroll, 1);

    auto* r_hdr = new QHBoxLayout();
    r_hdr->addWidget(make_label(QStringLiteral("Ratios to Export"), "Muted"));
    r_hdr->addStretch(1);
    QPushButton* one_btn = make_button(QStringLiteral("1"), "quiet");
    connect(one_btn, &QPushButton::clicked, this, guarded_slot([this] { _select_one_ratio(); }));
    QPushButton* all_btn = make_button(QStringLiteral("All"), "quiet");
    connect(all_btn, &QPushButton::clicked, this, guarded_slot([this] { _select_all_ratios(); }));
    r_hdr->addWidget(one_btn);
    r_hdr->addWidget(all_btn);
    layout->addLayout(r_hdr);

    ratio_checks.clear();
    for (const auto& preset : RATIO_PRESETS) {
        auto* check = new QCheckBox(ratio_check_caption(preset));
        // The starting choice is matched by key, so if the "2x3" preset were renamed, no ratio
        // would start checked.
        check->setChecked(preset.key == "2x3");
        ratio_checks[std::string(preset.key)] = check;
        layout->addWidget(check);
    }

    layout->addWidget(_divider());

    layout->addWidget(make_label(QStringLiteral("Target Print Scale"), "Muted"));
    scale_combo = new QComboBox();
    // "medium" leads: it is the scale a new window starts with.
    for (const std::string_view key : {"medium", "full", "native"}) {
        for (const auto& scale : vantoline_core::SCALE_PRESETS) {
            // The outer list fixes both order and content: a preset whose key is not listed there
            // does not appear, and a listed key without a preset adds nothing.
            if (scale.key == key) {
                scale_combo->addItem(qstr(scale.label), qstr(scale.key));
            }
        }
    }
    // Connected after filling because the first addItem moves the current index from -1 to 0 and
    // emits currentIndexChanged, which would run the handler during construction.
    connect(scale_combo, &QComboBox::currentIndexChanged, this,
            guarded_slot([this] { _on_scale_changed(); }));
    layout->addWidget(scale_combo);

    auto* fmt_row = new QHBoxLayout();
    fmt_row->setSpacing(6);
    QLabel* fmt_lbl = make_label(QStringLiteral("Format:"), "Muted");
    fmt_group = new QButtonGroup(this);
    fmt_jpg_btn = make_pill(QStringLiteral("JPG (300 DPI)"));
    fmt_jpg_btn->setChecked(true);
    fmt_png_btn = make_pill(QStringLiteral("PNG (300 DPI)"));
    fmt_group->addButton(fmt_jpg_btn);
    fmt_group->addButton(fmt_png_btn);
    fmt_row->addWidget(fmt_lbl);
    fmt_row->addWidget(fmt_jpg_btn);
    fmt_row->addWidget(fmt_png_btn);
    fmt_row->addStretch(1);
    layout->addLayout(fmt_row);

    auto* q_row = new QHBoxLayout();
    QLabel* q_lbl = make_label(QStringLiteral("JPG Quality:"), "Muted");
    quality_slider = make_slider(75, 98);
    // Moves the slider from its lower limit of 75 to the default. No signal is connected yet, so
    // the "94%" label below is written by hand and must be kept in step.
    quality_slider->setValue(94);
    quality_val = new QLabel(QStringLiteral("94%"));
    quality_val->setStyleSheet(
        QStringLiteral("font-size: 12px; font-weight: 600; color: #17755d; min-width: 34px;"));
    connect(quality_slider, &QSlider::valueChanged, this, [this](int value) {
        run_guarded([this, value] { quality_val->setText(QString::number(value) + "%"); });
    });
    q_row->addWidget(q_lbl);
    q_row->addWidget(quality_slider, 1);
    q_row->addWidget(quality_val);
    layout->addLayout(q_row);

    layout->addWidget(_divider());

    zip_check = new QCheckBox(QStringLiteral("Create Etsy ZIP (<19.5 MB auto-split)"));
    zip_check->setChecked(true);
    loose_check = new QCheckBox(QStringLiteral("Keep unzipped folder alongside ZIP"));
    loose_check->setChecked(true);
    guide_check = new QCheckBox(QStringLiteral("Include Printable Size Guide (.png + .pdf)"));
    guide_check->setChecked(true);
    listing_check = new QCheckBox(QStringLiteral("Generate Etsy Listing Overview Card (.jpg)"));
    listing_check->setChecked(false);
    layout->addWidget(zip_check);
    layout->addWidget(loose_check);
    layout->addWidget(guide_check);
    layout->addWidget(listing_check);

    layout->addWidget(make_label(QStringLiteral("Shop Name on Size Guide"), "Muted"));
    shop_input = new QLineEdit();
    shop_input->setMinimumWidth(0);
    shop_input->setPlaceholderText(QStringLiteral("Optional Etsy shop name..."));
    layout->addWidget(shop_input);

    layout->addWidget(make_label(QStringLiteral("Output Folder"), "Muted"));
    auto* out_row = new QHBoxLayout();
    out_row->setSpacing(6);
    // This just fills in a suggested path as editable text; default_output_folder builds the path
    // without creating the folder.
    output_input = new QLineEdit(
        QString::fromStdString(vantoline_core::path_to_utf8(default_output_folder())));
    output_input->setMinimumWidth(0);
    output_input->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QPushButton* browse_btn = make_button(QStringLiteral("Browse"), "quiet");
    connect(browse_btn, &QPushButton::clicked, this, guarded_slot([this] { _browse_output(); }));
    out_row->addWidget(output_input, 1);
    out_row->addWidget(browse_btn);
    layout->addLayout(out_row);

    // Takes up spare height so that the rows stay together at the top when the viewport is taller
    // than the settings.
    layout->addStretch(1);

    auto* act_row = new QHBoxLayout();
    act_row->setSpacing(8);
    export_btn = make_button(QStringLiteral("Export Print Pack"), "primary");
    export_btn->setMinimumHeight(38);
    connect(export_btn, &QPushButton::clicked, this, guarded_slot([this] { start_export(); }));
    cancel_btn = make_button(QStringLiteral("Cancel"), "quiet");
    cancel_btn->setMinimumHeight(38);
    cancel_btn->setEnabled(false);
    connect(cancel_btn, &QPushButton::clicked, this, guarded_slot([this] { _cancel_export(); }));
    act_row->addWidget(export_btn, 1);
    act_row->addWidget(cancel_btn, 0);
    outer_layout->addLayout(act_row);

    return card;
}

QPixmap _header_logo(const std::filesystem::path& resource_root) {
    const std::filesystem::path path = resource_root / "assets" / "app_icon.png";
    std::error_code ec;
    // The error_code overload reports a missing or inaccessible path as false instead of throwing,
    // so a lost resource costs the logo and not the start of the window.
    if (!std::filesystem::is_regular_file(path, ec)) {
        return {};
    }
    QPixmap logo;
    if (!logo.load(QString::fromStdString(vantoline_core::path_to_utf8(path)))) {
        return {};
    }
    // Fits the picture inside 32×32 without distortion, so an icon that is not square comes out
    // smaller on one side: 512×256 becomes 32×16.
    return logo.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

std::filesystem::path default_output_folder() {
    // QDir::homePath falls back sensibly when HOME is unset; make_preferred writes the
    // separators the platform's users expect (backslashes on Windows).
    std::filesystem::path folder = vantoline_core::utf8_to_path(QDir::homePath().toStdString());
    // Each /= adds one path component and a separator where needed: /home/user becomes
    // /home/user/Documents/Vantoline Exports.
    folder /= "Documents";
    folder /= "Vantoline Exports";
    // make_preferred changes `folder` in place and returns a reference to it; the function returns
    // by value, so the caller gets its own copy and not a reference to a local.
    return folder.make_preferred();
}
