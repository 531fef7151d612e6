#include "app/theme.h"

#include <QColor>

#include "app/runtime_paths.h"

// Each rule: selector, blank, brace; one four-blank-indented declaration per line; the
// closing brace alone. Values are final: the widgets carry no styles of their own
// beyond the few inline ones their builders name. Qt drops a corner radius larger than
// half a box's height, so the pills are kept at least twice their radius high (18 px of
// content, 10 of padding, 2 of border). A combo box whose drop-down part is not styled
// gets the base style's bevelled button there, so the drop-down is drawn flat with its
// own arrow image.
const char APP_STYLESHEET[] = R"(
QMainWindow, QWidget#Shell {
    background-color: #f3f5f4;
    color: #18221e;
    font-family: "Segoe UI", Arial, sans-serif;
    font-size: 13px;
}
QFrame#Card {
    background-color: #ffffff;
    border: 1px solid #dfe5e2;
    border-radius: 12px;
}
QLabel#Title {
    font-size: 18px;
    font-weight: 700;
    color: #14201b;
}
QLabel#Tagline {
    font-size: 12px;
    color: #5d6a65;
}
QLabel#Section {
    font-size: 14px;
    font-weight: 700;
    color: #16211d;
}
QLabel#Muted {
    font-size: 12px;
    color: #5d6a65;
}
QPushButton {
    border-radius: 8px;
    padding: 7px 13px;
    font-weight: 600;
    font-size: 12px;
    border: 1px solid transparent;
}
QPushButton[variant="primary"] {
    background-color: #17755d;
    color: #ffffff;
}
QPushButton[variant="primary"]:hover {
    background-color: #12614d;
}
QPushButton[variant="primary"]:disabled {
    background-color: #9abbb2;
    color: #eef5f2;
}
QPushButton[variant="quiet"] {
    background-color: #edf1ef;
    color: #1f2b26;
    border: 1px solid #dce2df;
}
QPushButton[variant="quiet"]:hover {
    background-color: #e1e8e4;
}
QPushButton[variant="quiet"]:disabled {
    color: #9aa6a1;
}
QPushButton[variant="pill"] {
    background-color: #eff3f1;
    color: #2c3a34;
    border: 1px solid #dce3df;
    border-radius: 15px;
    padding: 5px 12px;
    min-height: 18px;
}
QPushButton[variant="pill"]:hover {
    background-color: #e2ebe7;
}
QPushButton[variant="pill"]:checked {
    background-color: #17755d;
    color: #ffffff;
    border: 1px solid #17755d;
}
QLineEdit, QComboBox {
    background-color: #fbfcfb;
    border: 1px solid #d2dbd6;
    border-radius: 7px;
    padding: 6px 9px;
    color: #18221e;
}
QLineEdit:focus, QComboBox:focus {
    border: 1px solid #17755d;
    background-color: #ffffff;
}
QLineEdit:disabled {
    background-color: #f2f4f3;
    color: #8b9792;
}
QComboBox::drop-down {
    border: none;
    width: 24px;
}
QComboBox::down-arrow {
    image: url("__ARROW_ICON_PATH__");
}
QListWidget {
    background-color: #fafbfa;
    border: 1px solid #dfe5e2;
    border-radius: 8px;
    padding: 4px;
    outline: none;
}
QListWidget::item {
    border-radius: 7px;
    padding: 6px;
    margin: 2px 0px;
}
QListWidget::item:selected {
    background-color: #e4f1ec;
    color: #123e32;
    border: 1px solid #96c7b7;
}
QCheckBox {
    spacing: 8px;
    color: #1f2b26;
    background-color: transparent;
    padding: 2px 0px;
}
QCheckBox::indicator {
    width: 17px;
    height: 17px;
    border-radius: 4px;
    border: 1.5px solid #9aa8a1;
    background: #ffffff;
}
QCheckBox::indicator:hover {
    border: 1.5px solid #17755d;
}
QCheckBox::indicator:checked {
    background: #17755d;
    border: 1.5px solid #17755d;
    image: url("__CHECK_ICON_PATH__");
}
QSlider::groove:horizontal {
    height: 6px;
    background: #dfe5e2;
    border-radius: 3px;
}
QSlider::handle:horizontal {
    background: #17755d;
    width: 16px;
    height: 16px;
    margin: -5px 0;
    border-radius: 8px;
}
QSlider::groove:horizontal:disabled {
    background: #ebeeec;
}
QSlider::handle:horizontal:disabled {
    background: #c0cac5;
}
QProgressBar {
    background-color: #e2e7e5;
    border: none;
    border-radius: 4px;
    height: 8px;
    text-align: center;
}
QProgressBar::chunk {
    background-color: #17755d;
    border-radius: 4px;
}
QScrollArea, QWidget#ScrollViewport, QWidget#ScrollBody {
    border: none;
    background-color: #ffffff;
}
QScrollBar:vertical {
    background: #f4f6f5;
    width: 8px;
    border-radius: 4px;
}
QScrollBar::handle:vertical {
    background: #c7d0cb;
    min-height: 24px;
    border-radius: 4px;
}
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical {
    height: 0px;
}
)";

// Builds a new palette by value and leaves the application untouched; apply_theme installs the
// result. Roles not named here keep whatever a default-constructed QPalette gives them.
QPalette _build_light_palette() {
    QPalette palette;
    // The two-argument setColor writes the active, inactive and disabled groups alike,
    // so a window in the background or a disabled control keeps the same light look.
    palette.setColor(QPalette::Window, QColor("#f3f5f4"));
    palette.setColor(QPalette::WindowText, QColor("#18221e"));
    palette.setColor(QPalette::Base, QColor("#ffffff"));
    // The style sheet has no rule for alternate rows or for tooltips, so this role and the two
    // tooltip roles below are the only place here where those colours are set.
    palette.setColor(QPalette::AlternateBase, QColor("#f6f8f7"));
    palette.setColor(QPalette::ToolTipBase, QColor("#ffffff"));
    palette.setColor(QPalette::ToolTipText, QColor("#18221e"));
    palette.setColor(QPalette::Text, QColor("#18221e"));
    palette.setColor(QPalette::Button, QColor("#edf1ef"));
    // The general QPushButton rule names no text colour; only the variant rules do. A button
    // without a variant therefore depends on this role.
    palette.setColor(QPalette::ButtonText, QColor("#18221e"));
    // The same green as the primary button and the checked pill. List items differ: the sheet
    // gives a selected one its own pale green.
    palette.setColor(QPalette::Highlight, QColor("#17755d"));
    palette.setColor(QPalette::HighlightedText, QColor("#ffffff"));
    return palette;
}

QString _resolved_stylesheet(const std::filesystem::path& resource_root) {
    // Qt reads style-sheet urls with forward slashes on every platform (C:/...); the
    // path goes between the url's double quotes, so blanks in it need no escaping.
    const auto asset_url = [&resource_root](const char* file) {
        const std::u8string generic = (resource_root / "assets" / file).generic_u8string();
        return QString::fromUtf8(reinterpret_cast<const char*>(generic.data()),
                                 static_cast<qsizetype>(generic.size()));
    };
    return QString::fromUtf8(APP_STYLESHEET)
        .replace(QLatin1String(CHECK_ICON_PLACEHOLDER), asset_url("check.png"))
        .replace(QLatin1String(ARROW_ICON_PLACEHOLDER), asset_url("combo_arrow.png"));
}

// RESOURCE_ROOT is filled in during static initialisation of another source file, so call this
// only once main has started, not from a global's initialiser.
QString _resolved_stylesheet() {
    return _resolved_stylesheet(RESOURCE_ROOT);
}
