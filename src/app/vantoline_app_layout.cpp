// Widget tree of the main window: header, the three cards and the footer.
#include <QFrame>
#include <QVBoxLayout>
#include <QWidget>

#include "app/vantoline_app.h"

void VantolineApp::_build_ui() { setCentralWidget(new QWidget(this)); }
std::pair<QFrame*, QVBoxLayout*> VantolineApp::_make_card(std::optional<int>) { return {nullptr, nullptr}; }
QFrame* VantolineApp::_divider() { return nullptr; }
QFrame* VantolineApp::_build_left_card() { return nullptr; }
QFrame* VantolineApp::_build_center_card() { return nullptr; }
QFrame* VantolineApp::_build_right_card() { return nullptr; }

std::filesystem::path default_output_folder() { return {}; }
