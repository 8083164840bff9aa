// The users guide as the build prints it: a PDF whose pages carry the
// guide's title and a chapter for every panel.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QPdfSelection>

namespace {

// The '\n' after each page keeps its last word apart from the first word of the next; simplified()
// then shrinks each run of whitespace to one space, so a heading wrapped over two lines still
// matches.
QString AllText(QPdfDocument& pdf) {
    QString text;
    for (int page = 0; page < pdf.pageCount(); ++page) text += pdf.getAllText(page).text() + '\n';
    return text.simplified();   // lines broken anywhere read as one
}

}  // namespace

TEST(UsersGuide, IsAPdfCarryingTheTitleAndAChapterPerPanel) {
    QFile file(QStringLiteral(TESSAVO_USERS_GUIDE_PDF));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << TESSAVO_USERS_GUIDE_PDF;
    EXPECT_TRUE(file.read(5).startsWith("%PDF-"));
    file.close();

    QPdfDocument pdf;
    // ASSERT rather than EXPECT, since the title, the page count and the text below are all read
    // from the loaded document.
    ASSERT_EQ(pdf.load(file.fileName()), QPdfDocument::Error::None);
    EXPECT_EQ(pdf.metaData(QPdfDocument::MetaDataField::Title).toString(), "Tessavo Users Guide");
    EXPECT_GE(pdf.pageCount(), 10);
    const QString text = AllText(pdf);
    for (const char* heading :
         {"Tessavo Users Guide", "Starting Tessavo and the status line", "The volume panel", "The format panel",
          "The multiplexer panel", "The channel 6 processing panel", "The data flow panel", "RESET and REINIT",
          "Configuration files", "The compare window", "The register console", "The data log",
          "The simulated board and real adapters", "The register map", "The biquad designer", "Fitting to a measurement",
          "Keyboard shortcuts"})
        EXPECT_TRUE(text.contains(QLatin1String(heading))) << heading;
}

int main(int argc, char** argv) {
    // Set before QGuiApplication is constructed, because the constructor loads the platform
    // plugin. A value already in the environment wins, so the test can still run on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
