// Test main for the application suites: an offscreen QApplication.
#include <gtest/gtest.h>
#include <QApplication>

#include "core/engine.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    vantoline_core::initialize_engine(argv[0]);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
