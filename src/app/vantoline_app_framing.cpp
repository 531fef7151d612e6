// Ratio tabs and framing controls.
#include "app/vantoline_app.h"

vantoline_core::ArtworkItem* VantolineApp::_current_item() { return nullptr; }
std::string VantolineApp::_current_scale_key() const { return "medium"; }
void VantolineApp::_on_scale_changed() {}
void VantolineApp::_select_ratio_tab(const std::string&) {}
void VantolineApp::_on_select_artwork(int) {}
void VantolineApp::_apply_item_meta() {}
void VantolineApp::_set_orientation(const std::string&) {}
void VantolineApp::_set_framing_mode(const std::string&) {}
void VantolineApp::_on_framing_controls_changed() {}
void VantolineApp::_on_stage_pan(double, double) {}
void VantolineApp::_reset_center() {}
void VantolineApp::_set_matte_color(const std::string&) {}
void VantolineApp::_pick_matte_color() {}
void VantolineApp::_apply_framing_to_all() {}
