// Test main for the engine suites: libvips started once, and an offscreen
// QGuiApplication because the sheets paint with QPainter.
#include <gtest/gtest.h>
#include <QGuiApplication>

#include "core/engine.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    vantoline_core::initialize_engine(argv[0]);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
