// The users guide as the build prints it: a PDF whose pages carry the
// guide's title and a chapter for every panel.
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QPdfBookmarkModel>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QRegularExpression>
#include <vector>

namespace {

// The '\n' after each page keeps its last word apart from the first word of the next; simplified()
// then shrinks each run of whitespace to one space, so a heading wrapped over two lines still
// matches.
QString AllText(QPdfDocument& pdf) {
    QString text;
    for (int page = 0; page < pdf.pageCount(); ++page) text += pdf.getAllText(page).text() + '\n';
    return text.simplified();   // lines broken anywhere read as one
}

}   // namespace

TEST(UsersGuide, IsAPdfCarryingTheTitleAndAChapterPerPanel) {
    QFile file(QStringLiteral(TESSAVO_USERS_GUIDE_PDF));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << TESSAVO_USERS_GUIDE_PDF;
    EXPECT_TRUE(file.read(5).startsWith("%PDF-"));
    file.close();

    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(file.fileName()), QPdfDocument::Error::None);
    EXPECT_EQ(pdf.metaData(QPdfDocument::MetaDataField::Title).toString(), "Tessavo Users Guide");
    EXPECT_GE(pdf.pageCount(), 10);
    const QString text = AllText(pdf);
    for (const char* heading :
         {"Tessavo Users Guide", "Starting Tessavo and the status line", "The volume panel", "The format panel",
          "The multiplexer panel", "The channel 6 processing panel", "The data flow panel", "RESET and REINIT",
          "Configuration files", "The compare window", "The register console", "The data log",
          "The simulated board and real adapters", "The register map", "The biquad designer",
          "Fitting to a measurement", "Keyboard shortcuts"})
        EXPECT_TRUE(text.contains(QLatin1String(heading))) << heading;
}

// The contents list names every chapter with the page it starts on, every
// page carries its number, and the bookmarks lead to the same pages.
TEST(UsersGuide, ContentsPageNumbersAndBookmarks) {
    QPdfDocument pdf;
    ASSERT_EQ(pdf.load(QStringLiteral(TESSAVO_USERS_GUIDE_PDF)), QPdfDocument::Error::None);
    // Chapters start a page: the page whose text begins with "N Title".
    std::vector<std::pair<QString, int>> chapters;
    const QRegularExpression chapterStart(QStringLiteral("^(\\d+) ([^\\n]+)"));
    for (int page = 1; page < pdf.pageCount(); ++page) {
        const auto m = chapterStart.match(pdf.getAllText(page).text());
        if (m.hasMatch() && m.captured(1).toInt() == int(chapters.size()) + 1)
            chapters.push_back({m.captured(0).trimmed(), page});
    }
    ASSERT_GE(chapters.size(), 16u);
    const QString first = pdf.getAllText(0).text().simplified();
    EXPECT_TRUE(first.contains(QLatin1String("Contents")));
    for (const auto& [title, page] : chapters) {
        const QString line = title.section(QLatin1Char(' '), 0, 2);   // a long title wraps in the page's text
        EXPECT_TRUE(first.contains(QRegularExpression(QRegularExpression::escape(line) + QStringLiteral(".*? ") +
                                                      QString::number(page + 1) + QStringLiteral("\\b"))))
            << title.toStdString() << " on page " << page + 1;
    }
    for (int page = 0; page < pdf.pageCount(); ++page)
        EXPECT_TRUE(pdf.getAllText(page).text().trimmed().endsWith(QString::number(page + 1))) << "page " << page + 1;

    QPdfBookmarkModel bookmarks;
    bookmarks.setDocument(&pdf);
    ASSERT_EQ(bookmarks.rowCount(), int(chapters.size()));
    for (int row = 0; row < bookmarks.rowCount(); ++row) {
        const QModelIndex index = bookmarks.index(row, 0);
        EXPECT_EQ(index.data(int(QPdfBookmarkModel::Role::Page)).toInt(), chapters[std::size_t(row)].second);
        EXPECT_TRUE(chapters[std::size_t(row)].first.startsWith(
            index.data(int(QPdfBookmarkModel::Role::Title)).toString().section(QLatin1Char(' '), 0, 2)))
            << index.data(int(QPdfBookmarkModel::Role::Title)).toString().toStdString();
    }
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
