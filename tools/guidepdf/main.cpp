// Turns the users guide, written in Markdown, into the PDF document that
// Tessavo opens from its Help menu. Runs at build time without a display.
//   guidepdf GUIDE.md OUTPUT.pdf
// Pictures are looked for beside GUIDE.md and scaled down to the text width.
#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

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

// A chapter heading and where printing put it.
struct Chapter {
    QString title;
    int page = 0;   // 1-based
};

// The Markdown's own "Contents:" paragraph and list make way for a list
// built from the chapter headings, with their page numbers, so no chapter is
// ever left out. Returns the position where the list goes (-1: none).
int RemoveWrittenContents(QTextDocument& doc) {
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.text().trimmed() != QLatin1String("Contents:")) continue;
        QTextCursor cursor(block);
        QTextBlock last = block;
        while (last.next().isValid() && last.next().textList()) last = last.next();
        cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        cursor.setBlockFormat(QTextBlockFormat());
        return cursor.position();
    }
    return -1;
}

std::vector<QTextBlock> ChapterHeadings(const QTextDocument& doc) {
    std::vector<QTextBlock> headings;
    bool title = true;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() != 1) continue;
        if (!title) headings.push_back(block);
        title = false;
    }
    return headings;
}

// "Contents", then a borderless table: each chapter's heading and, at the
// right, its page.
void WriteContents(QTextDocument& doc, int position, const std::vector<Chapter>& chapters) {
    QTextCursor cursor(&doc);
    cursor.setPosition(position);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(kHeadingColour);
    cursor.insertText(QStringLiteral("Contents"), bold);
    QTextTableFormat format;
    format.setBorder(0);
    format.setCellPadding(1);
    format.setCellSpacing(0);
    format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    format.setColumnWidthConstraints(
        {QTextLength(QTextLength::PercentageLength, 90), QTextLength(QTextLength::PercentageLength, 10)});
    QTextTable* table = cursor.insertTable(int(chapters.size()), 2, format);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    for (int row = 0; row < int(chapters.size()); ++row) {
        table->cellAt(row, 0).firstCursorPosition().insertText(chapters[std::size_t(row)].title, QTextCharFormat());
        QTextCursor page = table->cellAt(row, 1).firstCursorPosition();
        page.setBlockFormat(right);
        page.insertText(QString::number(chapters[std::size_t(row)].page), QTextCharFormat());
    }
}

// The contents written by WriteContents, removed again: the heading's text
// and the table after it.
void RemoveContents(QTextDocument& doc, int position) {
    QTextCursor cursor(&doc);
    cursor.setPosition(position);
    QTextTable* table = nullptr;
    for (QTextFrame* frame : doc.rootFrame()->childFrames())
        if (auto* t = qobject_cast<QTextTable*>(frame); t && t->firstPosition() > position) {
            table = t;
            break;
        }
    if (!table) return;
    cursor.setPosition(table->lastPosition() + 1, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

// The page each chapter starts on in the printed file: chapters start a
// page, so it is the page whose text begins with the chapter's heading.
bool FindChapterPages(const QString& fileName, std::vector<Chapter>& chapters) {
    QPdfDocument printed;
    if (printed.load(fileName) != QPdfDocument::Error::None) return false;
    for (Chapter& c : chapters) {
        c.page = 0;
        for (int page = 0; page < printed.pageCount() && c.page == 0; ++page)
            if (printed.getAllText(page).text().simplified().startsWith(c.title)) c.page = page + 1;
        if (c.page == 0) return false;
    }
    return true;
}

// ---------------------------------------------------------------- PDF outline

// A text string of the PDF, in UTF-16 so any heading survives.
QByteArray PdfText(const QString& text) {
    QByteArray hex = "<FEFF";
    for (const QChar ch : text) hex += QByteArray::number(ch.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + '>';
}

// Adds the chapters as PDF bookmarks, by an incremental update: new outline
// objects, the catalog again with /Outlines, and a cross-reference section
// for them. The pages are the "/Type /Page" objects in the order written.
bool AddOutline(const QString& fileName, const std::vector<Chapter>& chapters) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadWrite)) return false;
    const QByteArray pdf = file.readAll();
    const QRegularExpression objectStart(QStringLiteral("(\\d+) 0 obj\\s*<<"));
    std::vector<int> pages;
    int catalog = -1;
    QByteArray catalogBody;
    for (auto it = objectStart.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
        const auto m = it.next();
        const int end = pdf.indexOf("endobj", m.capturedEnd());
        const QByteArray body = pdf.mid(m.capturedEnd(), end - m.capturedEnd());
        static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
        if (page.match(QString::fromLatin1(body)).hasMatch()) pages.push_back(m.captured(1).toInt());
        if (body.contains("/Type /Catalog")) {
            catalog = m.captured(1).toInt();
            catalogBody = body.left(body.lastIndexOf(">>"));
        }
    }
    const int startxref = pdf.lastIndexOf("startxref");
    const QRegularExpression sizeKey(QStringLiteral("/Size\\s+(\\d+)"));
    const auto size = sizeKey.match(QString::fromLatin1(pdf.mid(pdf.lastIndexOf("trailer"))));
    const QRegularExpression infoKey(QStringLiteral("/Info\\s+(\\d+) 0 R"));
    const auto info = infoKey.match(QString::fromLatin1(pdf.mid(pdf.lastIndexOf("trailer"))));
    if (catalog < 0 || pages.empty() || startxref < 0 || !size.hasMatch()) return false;
    const QByteArray previous = pdf.mid(startxref + 9).trimmed().split('\n').value(0).trimmed();

    const int outlines = size.captured(1).toInt();
    const int first = outlines + 1;
    const int count = static_cast<int>(chapters.size());
    QByteArray update = "\n";
    std::vector<std::pair<int, qint64>> offsets;
    const auto object = [&](int number, const QByteArray& body) {
        offsets.push_back({number, pdf.size() + update.size()});
        update += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(outlines, "<< /Type /Outlines /First " + QByteArray::number(first) + " 0 R /Last " +
                         QByteArray::number(first + count - 1) + " 0 R /Count " + QByteArray::number(count) + " >>");
    for (int i = 0; i < count; ++i) {
        const Chapter& c = chapters[static_cast<std::size_t>(i)];
        const int page = pages[static_cast<std::size_t>(std::clamp(c.page, 1, int(pages.size())) - 1)];
        QByteArray item = "<< /Title " + PdfText(c.title) + " /Parent " + QByteArray::number(outlines) + " 0 R";
        if (i > 0) item += " /Prev " + QByteArray::number(first + i - 1) + " 0 R";
        if (i + 1 < count) item += " /Next " + QByteArray::number(first + i + 1) + " 0 R";
        item += " /Dest [" + QByteArray::number(page) + " 0 R /Fit] >>";
        object(first + i, item);
    }
    object(catalog,
           "<<" + catalogBody + " /Outlines " + QByteArray::number(outlines) + " 0 R /PageMode /UseOutlines >>");
    std::sort(offsets.begin(), offsets.end());
    const qint64 xref = pdf.size() + update.size();
    update += "xref\n0 1\n0000000000 65535 f \n";
    for (const auto& [number, offset] : offsets)
        update += QByteArray::number(number) + " 1\n" + QByteArray::number(offset).rightJustified(10, '0') +
                  " 00000 n \n";
    update += "trailer\n<< /Size " + QByteArray::number(first + count) + " /Root " + QByteArray::number(catalog) +
              " 0 R";
    if (info.hasMatch()) update += " /Info " + info.captured(1).toLatin1() + " 0 R";
    update += " /Prev " + previous + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return file.seek(pdf.size()) && file.write(update) == update.size();
}

}   // namespace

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

    // Printed twice: the first print tells where the chapters fall, the
    // second has those pages in its contents list.
    const int contentsAt = RemoveWrittenContents(doc);
    std::vector<Chapter> chapters;
    for (const QTextBlock& heading : ChapterHeadings(doc)) chapters.push_back({heading.text().trimmed(), 0});
    for (int pass = 0; pass < 2; ++pass) {
        if (contentsAt >= 0) {
            if (pass > 0) {
                if (!FindChapterPages(output, chapters)) break;
                RemoveContents(doc, contentsAt);
            }
            WriteContents(doc, contentsAt, chapters);
        }
        QPdfWriter pdf(output);
        pdf.setTitle(doc.toPlainText().section(QLatin1Char('\n'), 0, 0).trimmed());
        pdf.setCreator(QStringLiteral("Tessavo"));
        pdf.setResolution(300);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        doc.print(&pdf);
    }   // each writer finishes its file as it goes
    if (!QFileInfo(output).size()) {
        std::fprintf(stderr, "guidepdf: nothing written to %s\n", argv[2]);
        return 1;
    }
    if (!FindChapterPages(output, chapters) || !AddOutline(output, chapters)) {
        std::fprintf(stderr, "guidepdf: could not add the bookmarks to %s\n", argv[2]);
        return 1;
    }
    return 0;
}
