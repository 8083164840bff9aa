// Tessavo: register configuration tool for the QXA2740 audio processor.
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/Application.h"
#include "app/MainUnit.h"
#include "app/SignalClose.h"
#include "app/Tessavo.h"
#include "app/UserDirectory.h"
#include "link/sim/StatefulBoard.h"
#include "link/transports/AdapterForms.h"
#include "session/ChipSession.h"
#include "session/TerminationSignals.h"

namespace {

// The standard options Qt's application object reads before ours.
const char* const kQtOptionsHelp = R"(
Qt options, read by every Qt program:
  -style STYLE               The widget style: Fusion or Windows.
  -stylesheet FILE           A style sheet applied on top of Tessavo's own.
  -reverse                   Lays the windows out right to left.
  -platform PLATFORM         The window system plug-in: xcb, wayland, offscreen.
  -display DISPLAY           The X display to use (xcb).
  -qwindowgeometry GEOMETRY  The main window's size and place, as X gives it.
  -qwindowtitle TITLE        The main window's title.
  -fontengine freetype       The font engine.
)";

// --user-dir: the per-user directory, filled from the data installed beside
// the program (found relative to it, so a staged install works too), becomes
// the application directory.
bool EnterUserDirectory(QString& error) {
    const std::filesystem::path dir = UserAppDirectory(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    if (dir.empty()) {
        error = QStringLiteral("Neither XDG_DATA_HOME nor HOME names a directory.");
        return false;
    }
    const std::filesystem::path data =
        (std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / TESSAVO_DATA_FROM_BIN)
            .lexically_normal();
    std::vector<std::string> warnings;
    std::string why;
    const bool filled = FillUserDirectory(dir, data, warnings, why);
    for (const std::string& w : warnings) std::fprintf(stderr, "tessavo: %s\n", w.c_str());
    if (!filled || !QDir::setCurrent(QString::fromStdString(dir.string()))) {
        error = QStringLiteral("Cannot use the directory %1%2")
                    .arg(QString::fromStdString(dir.string()),
                         why.empty() ? QString() : QStringLiteral(":\n") + QString::fromStdString(why));
        return false;
    }
    return true;
}

// -stylesheet FILE: the application's sheet, which the main window's own
// would override; appended to it, the user's rules come last and win.
void AppendUserStyleSheet(QWidget& mainWindow) {
    QString sheet = qApp->styleSheet();
    if (sheet.isEmpty()) return;
    if (sheet.startsWith(QLatin1String("file:///"))) {
        QFile file(sheet.mid(8));
        sheet = file.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(file.readAll()) : QString();
    }
    mainWindow.setStyleSheet(mainWindow.styleSheet() + QLatin1Char('\n') + sheet);
}

}   // namespace

int main(int argc, char* argv[]) {
    // The options are read before the window system is opened, so --help
    // and --version work without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Register configuration tool for the QXA2740 audio processor."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption adapter(
        QStringLiteral("adapter"),
        QString::fromStdString("The I2C adapter, in one of these forms: " + AdapterFormsProse() + "."),
        QStringLiteral("ADAPTER"), QStringLiteral("sim"));
    parser.addOption(adapter);
    const QCommandLineOption userDir(QStringLiteral("user-dir"),
                                     QStringLiteral("Run in $XDG_DATA_HOME/tessavo (~/.local/share/tessavo), filled "
                                                    "from the installed data files it lacks, instead of the current "
                                                    "directory. The desktop menu entry starts Tessavo this way."));
    parser.addOption(userDir);
    // For the install test: start, show the main window, end.
    QCommandLineOption quitAfterStart(QStringLiteral("quit-after-start"));
    quitAfterStart.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(quitAfterStart);
    // Qt's own options (-platform, -style, ...) are left to the application
    // object. Read as long options they stay whole: as bundled letters,
    // -stylesheet would hold -h and -reverse -v.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!parser.parse(arguments) && parser.errorText().contains(QStringLiteral("adapter"))) {
        std::fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return 1;
    }
    // --help-all is Qt's: our help and the options every Qt program takes.
    const bool helpAll = parser.isSet(QStringLiteral("help-all"));
    if (parser.isSet(help) || helpAll) {
        std::printf("Usage: tessavo [--adapter ADAPTER] [--user-dir]\n%s",
                    qPrintable(parser.helpText().section('\n', 1)));
        if (helpAll) std::printf("%s", kQtOptionsHelp);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("Tessavo %s\n", TESSAVO_VERSION);
        return 0;
    }

    // From here a termination signal waits for the window, which ends in
    // order (the board state written back) once it is there.
    termination::Watch(true);
    TSessionFailure adapterFailure;
    std::unique_ptr<ITransport> transport = TChipSession::MakeAdapter(parser.value(adapter).toStdString(),
                                                                      adapterFailure);
    if (!transport) {
        std::fprintf(stderr, "tessavo: %s\n", adapterFailure.message.c_str());
        return 2;
    }

    TApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TESSAVO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(TESSAVO_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/pictures/tessavo.svg")));
    if (parser.isSet(userDir)) {
        QString error;
        if (!EnterUserDirectory(error)) {
            std::fprintf(stderr, "tessavo: %s\n", qPrintable(error));
            QMessageBox::critical(nullptr, QStringLiteral("Tessavo"), error);
            return 1;
        }
    }
    try {
        TTessavoOptions options;
        options.transport = std::move(transport);
        TTessavo tessavo(std::move(options));
        TSignalClose signalClose(tessavo);
        // A board state held elsewhere, or whose lock cannot be taken, is
        // not there: say why where the user looks first.
        if (auto* board = tessavo.Session().StateBoard(); board && board->IsBusy()) {
            const QString problem = QString::fromStdString(board->Problem());
            tessavo.MainForm()->SetComment(problem);
            // A long path does not fit the line: the whole text on hover.
            if (auto* comment = tessavo.MainForm()->findChild<QLabel*>(QStringLiteral("HelpfulCommentsLabel")))
                comment->setToolTip(problem);
        }
        AppendUserStyleSheet(*tessavo.MainForm());
        tessavo.Show();
        if (parser.isSet(quitAfterStart)) {
            std::printf("started in %s\n", qPrintable(QDir::currentPath()));
            std::fflush(stdout);
            QTimer::singleShot(0, &application, &QCoreApplication::quit);
        }
        return QApplication::exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Tessavo"), QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
