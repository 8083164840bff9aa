// Tessavo's own start-up on the simulated board, from the program's start to
// its main window shown (start-up sequence included), then the program ends.
// Run it from an application directory holding the files of data/.
#include <QTimer>

#include "app/Application.h"
#include "app/Tessavo.h"
#include "link/transports/TransportFactory.h"

int main(int argc, char* argv[]) {
    std::string error;
    TApplication application(argc, argv);
    TTessavoOptions options;
    options.transport = CreateTransport("sim", error);
    options.watchHotplug = false;
    TTessavo tessavo(std::move(options));
    tessavo.Show();
    QTimer::singleShot(0, &application, &QCoreApplication::quit);
    return QApplication::exec();
}
