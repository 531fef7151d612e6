#include <QApplication>

#include "app/vantoline_app.h"
#include "core/engine.h"

int main(int argc, char** argv) {
    vantoline_core::initialize_engine(argv[0]);
    QApplication app(argc, argv);
    VantolineApp window;
    window.show();
    return app.exec();
}
