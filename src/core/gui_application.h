// The Qt application object that drawing text needs. Qt's fonts come from a platform
// plug-in that only a QGuiApplication loads, so without one the first font or text
// call crashes inside Qt; the engine makes sure one exists before it draws.
#pragma once

namespace vantoline_core {

// Makes sure a QGuiApplication exists, so that fonts load and text can be drawn on
// images from any thread. When the process has no application object and this is its
// main thread, creates an offscreen one that lives until the process ends (the program
// must not create its own afterwards; create it first to use your own). Throws
// std::runtime_error when there is none and none can be made here: on another thread
// (Qt makes it only on the main thread), or when a QCoreApplication without GUI runs.
void ensure_gui_application();

}  // namespace vantoline_core
