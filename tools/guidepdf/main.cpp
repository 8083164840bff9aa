// Turns the users guide, written in Markdown, into the PDF document that
// Tessavo opens from its Help menu. Runs at build time without a display.
//   guidepdf GUIDE.md OUTPUT.pdf
// Pictures are looked for beside GUIDE.md and scaled down to the text width.
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>
#include <cstdio>

namespace {

// A4 less 2 cm on each side, in the 96-per-inch units the document is laid
// out in before printing scales it to the page.
constexpr double kTextWidth = (210.0 - 2 * 20.0) / 25.4 * 96.0;
const QColor kHeadingColour(0x00, 0x00, 0x80);   // the panels' navy
const QColor kTableHeadingShade(0xE4, 0xE6, 0xF2);

void FitPictures(QTextDocument& doc, const QString& pictureDir) {
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat()) continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            // Printing lays out a copy of the document, which resolves
            // names on its own: an absolute name finds the picture there too.
            const QString file = QFileInfo(pictureDir + QLatin1Char('/') + image.name()).absoluteFilePath();
            const QImage picture(file);
            if (picture.isNull()) {
                std::fprintf(stderr, "guidepdf: picture %s not found\n", qPrintable(image.name()));
                continue;
            }
            const double scale = qMin(1.0, kTextWidth / picture.width());
            image.setName(QUrl::fromLocalFile(file).toString());
            image.setWidth(picture.width() * scale);
            image.setHeight(picture.height() * scale);
            QTextCursor cursor(&doc);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
            QTextBlockFormat centred = block.blockFormat();
            centred.setAlignment(Qt::AlignHCenter);
            centred.setTopMargin(4);
            centred.setBottomMargin(10);
            QTextCursor(block).setBlockFormat(centred);
        }
    }
}

// Headings in navy with air above them; each chapter on a new page.
void StyleHeadings(QTextDocument& doc) {
    bool title = true;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level == 0) continue;
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        format.setTopMargin(level == 1 ? 0 : 14);
        format.setBottomMargin(6);
        if (level == 1 && !title) format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        if (level == 1) title = false;
        cursor.setBlockFormat(format);
        cursor.select(QTextCursor::BlockUnderCursor);
        QTextCharFormat colour;
        colour.setForeground(kHeadingColour);
        cursor.mergeCharFormat(colour);
    }
}

// Tables get thin rules, some padding and a shaded heading row.
void StyleTables(QTextDocument& doc) {
    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table) continue;
        QTextTableFormat format = table->format();
        format.setBorder(0.6);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderBrush(QColor(0x80, 0x80, 0x80));
        format.setCellPadding(4);
        format.setCellSpacing(0);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        format.setTopMargin(4);
        format.setBottomMargin(6);
        table->setFormat(format);
        for (int column = 0; column < table->columns(); ++column) {
            QTextTableCell heading = table->cellAt(0, column);
            QTextCharFormat shade = heading.format();
            shade.setBackground(kTableHeadingShade);
            heading.setFormat(shade);
        }
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: guidepdf GUIDE.md OUTPUT.pdf\n");
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "guidepdf: cannot read %s\n", argv[1]);
        return 1;
    }
    const QString pictureDir = QFileInfo(source).absolutePath();

    QTextDocument doc;
    QFont body(QStringLiteral("DejaVu Sans"));
    body.setPointSizeF(10);
    doc.setDefaultFont(body);
    doc.setBaseUrl(QUrl::fromLocalFile(pictureDir + QLatin1Char('/')));
    doc.setMarkdown(QString::fromUtf8(in.readAll()), QTextDocument::MarkdownDialectGitHub);
    FitPictures(doc, pictureDir);
    StyleHeadings(doc);
    StyleTables(doc);

    QPdfWriter pdf(output);
    pdf.setTitle(doc.toPlainText().section(QLatin1Char('\n'), 0, 0).trimmed());
    pdf.setCreator(QStringLiteral("Tessavo"));
    pdf.setResolution(300);
    pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    doc.print(&pdf);
    if (!QFileInfo(output).size()) {
        std::fprintf(stderr, "guidepdf: nothing written to %s\n", argv[2]);
        return 1;
    }
    return 0;
}
