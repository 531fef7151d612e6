// The program's look: the light palette and the one application style sheet. Widgets
// are styled by object name ("Shell", "Card", "Title", "Tagline", "Section", "Muted",
// "ScrollViewport", "ScrollBody") and by the `variant` property of buttons ("primary",
// "quiet", "pill"), set once when a button is made.
#pragma once

#include <QPalette>
#include <QString>

#include <filesystem>

// The application style sheet. Its check-box tick is the placeholder
// "__CHECK_ICON_PATH__" and its combo-box arrow "__ARROW_ICON_PATH__"; install it only
// through _resolved_stylesheet.
extern const char APP_STYLESHEET[];

// The placeholders APP_STYLESHEET carries in place of the tick and arrow images' paths.
inline constexpr char CHECK_ICON_PLACEHOLDER[] = "__CHECK_ICON_PATH__";
inline constexpr char ARROW_ICON_PLACEHOLDER[] = "__ARROW_ICON_PATH__";

// A default palette with the eleven light-theme roles set in every colour group.
QPalette _build_light_palette();

// APP_STYLESHEET with the images' paths, RESOURCE_ROOT/assets/check.png and
// RESOURCE_ROOT/assets/combo_arrow.png, written with forward slashes. The files are not
// required to exist.
QString _resolved_stylesheet();

// The same for an explicit resource folder.
QString _resolved_stylesheet(const std::filesystem::path& resource_root);
