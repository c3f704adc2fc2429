// gleanwire without options: the desktop window, the entry point of the window module.
#include <QApplication>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>

#include "app/front_ends.h"
#include "gui/main_window.h"

namespace gw {
namespace {

// A display counts as present when any of the three variables is set; QT_QPA_PLATFORM counts
// because it names Qt's platform plugin directly.
bool DisplayAvailable() {
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
           std::getenv("QT_QPA_PLATFORM") != nullptr;
}

int RunDesktop(int argc, char** argv) {
    if (!DisplayAvailable()) {
        std::fputs("gleanwire: no display for the window; use --headless\n", stderr);
        return kExitNoDisplay;
    }
    // Both checks run before QApplication is built, so either failure exits with its own code and
    // no window.
    if (!SettingsReadable()) return kExitNoSettings;
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    MainWindow window(OpenCredentialStore());
    window.show();
    // Runs only after the window is shown.
    window.StartUp();
    return QApplication::exec();
}

}  // namespace
}  // namespace gw

// C linkage and default visibility keep the name unmangled and exported from the module.
extern "C" __attribute__((visibility("default"))) int gw_RunDesktop(int argc, char** argv) {
    return gw::RunDesktop(argc, argv);
}
