// The format table is the one home of the formats: the open dialog's filter list and the
// README's table of formats must name exactly the extensions it serves, and the README must
// say which of them are only read or only written.
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "app/image_dialogs.h"
#include "imaging/format_registry.h"

namespace {

QString Text(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// How an extension is served: "read", "written", "read, written", or "" for neither.
QString Served(bool read, bool written) {
    QStringList parts;
    if (read) parts << QStringLiteral("read");
    if (written) parts << QStringLiteral("written");
    return parts.join(QStringLiteral(", "));
}

// Every extension with a reader or a writer, and how the table serves it.
QMap<QString, QString> TableExtensions() {
    QMap<QString, QString> served;
    for (const sliceva::FormatRow& row : sliceva::FormatTable())
        for (const auto* list : {&row.reads, &row.writes})
            for (std::string_view ext : *list) {
                const sliceva::FormatRow* codec = sliceva::CodecForExtension(ext);
                if (codec->read || codec->write)
                    served.insert(Text(ext), Served(codec->read, codec->write));
            }
    return served;
}

// The extensions a README row names in its "extensions" cell and how the row serves them.
// Those before the parentheses are read, and written unless the "written" cell says "no";
// within the parentheses, the word after each says: "(.xif read)", "(.cur read only)",
// "(.pix read, .win written)".
void AddReadmeRow(const QStringList& cells, QMap<QString, QString>& named) {
    static const QRegularExpression extension(QStringLiteral("(^|[\\s(])(\\.[a-z0-9]+)"));
    const QString& cell = cells[2];
    const qsizetype open = cell.indexOf('(');
    const bool written = cells[4].trimmed() != QStringLiteral("no");
    auto it = extension.globalMatch(cell.left(open < 0 ? cell.size() : open));
    while (it.hasNext()) named.insert(it.next().captured(2), Served(true, written));
    if (open < 0) return;
    for (const QString& part : cell.mid(open + 1).section(')', 0, 0).split(',')) {
        const bool onlyWritten = part.contains(QStringLiteral("written"));
        auto inPart = extension.globalMatch(part);
        while (inPart.hasNext())
            named.insert(inPart.next().captured(2), Served(!onlyWritten, onlyWritten));
    }
}

}  // namespace

class FormatTableTest : public QObject {
    Q_OBJECT
private slots:
    void noExtensionIsInTwoRows();
    void openDialogListsEveryKindTheTableKnows();
    void readmeTableNamesWhatIsReadOrWritten();
};

void FormatTableTest::noExtensionIsInTwoRows() {
    QMap<QString, QString> rowOf;
    for (const sliceva::FormatRow& row : sliceva::FormatTable()) {
        QSet<QString> inRow;
        for (const auto* list : {&row.reads, &row.writes})
            for (std::string_view ext : *list) inRow.insert(Text(ext));
        for (const QString& ext : inRow) {
            QVERIFY2(!rowOf.contains(ext),
                     qPrintable(ext + " in " + rowOf.value(ext) + " and " + Text(row.fileType)));
            rowOf.insert(ext, Text(row.fileType));
        }
    }
}

void FormatTableTest::openDialogListsEveryKindTheTableKnows() {
    // "description|patterns|description|patterns...": every second field holds patterns.
    const QStringList fields = QString::fromUtf8(sliceva::kOpenImageFilter).split('|');
    QSet<QString> listed;
    for (qsizetype i = 1; i < fields.size(); i += 2)
        for (const QString& pattern : fields[i].split(';'))
            if (pattern != "*.*") listed.insert(pattern.mid(1).toLower());
    QVERIFY(listed.size() > 30);
    // The dialog offers only what a load takes for a format: nothing that is only written.
    QSet<QString> loaded;
    for (const sliceva::FormatRow& row : sliceva::FormatTable())
        for (std::string_view ext : row.reads) loaded.insert(Text(ext));
    for (const QString& ext : listed)
        QVERIFY2(loaded.contains(ext), qPrintable("not read by the table: " + ext));
    // Whatever the table reads, the dialog offers (camera raw files go by many names; the
    // dialog lists them under their first).
    for (const sliceva::FormatRow& row : sliceva::FormatTable()) {
        if (!row.read || row.readsBeforeContent) continue;
        for (std::string_view ext : row.reads)
            QVERIFY2(listed.contains(Text(ext)),
                     qPrintable("not in the open dialog: " + Text(ext)));
    }
}

void FormatTableTest::readmeTableNamesWhatIsReadOrWritten() {
    QFile readme(QStringLiteral(SLICEVA_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype start = text.indexOf("\n## Formats\n");
    QVERIFY(start >= 0);
    const qsizetype end = text.indexOf("\n## ", start + 1);
    QMap<QString, QString> named;
    for (const QString& line : text.mid(start, end - start).split('\n')) {
        const QStringList cells = line.split('|');
        if (cells.size() < 6 || !line.startsWith("| ")) continue;
        AddReadmeRow(cells, named);
    }
    QVERIFY(named.size() > 30);
    const QMap<QString, QString> served = TableExtensions();
    for (auto it = named.cbegin(); it != named.cend(); ++it)
        QVERIFY2(served.contains(it.key()), qPrintable("no reader or writer: " + it.key()));
    for (auto it = served.cbegin(); it != served.cend(); ++it) {
        QVERIFY2(named.contains(it.key()), qPrintable("not in the README: " + it.key()));
        QVERIFY2(named.value(it.key()) == it.value(),
                 qPrintable(it.key() + " is " + it.value() + ", the README says " +
                            named.value(it.key())));
    }
}

QTEST_MAIN(FormatTableTest)
#include "format_table_test.moc"
