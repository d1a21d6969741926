// The format table is the one home of the formats: the open dialog's filter list and the
// README's table of formats must name exactly the extensions it serves.
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "app/image_dialogs.h"
#include "imaging/format_registry.h"

namespace {

QSet<QString> TableExtensions(bool readableOrWritableOnly) {
    QSet<QString> extensions;
    for (const sliceva::Codec* codec : sliceva::AllCodecs()) {
        if (readableOrWritableOnly && !codec->read && !codec->write) continue;
        for (std::string_view ext : codec->extensions)
            extensions.insert(QString::fromUtf8(ext.data(), qsizetype(ext.size())));
    }
    return extensions;
}

}  // namespace

class FormatTableTest : public QObject {
    Q_OBJECT
private slots:
    void openDialogListsEveryKindTheTableKnows();
    void readmeTableNamesWhatIsReadOrWritten();
};

void FormatTableTest::openDialogListsEveryKindTheTableKnows() {
    // "description|patterns|description|patterns...": every second field holds patterns.
    const QStringList fields = QString::fromUtf8(sliceva::kOpenImageFilter).split('|');
    QSet<QString> listed;
    for (qsizetype i = 1; i < fields.size(); i += 2)
        for (const QString& pattern : fields[i].split(';'))
            if (pattern != "*.*") listed.insert(pattern.mid(1).toLower());
    QVERIFY(listed.size() > 30);
    const QSet<QString> known = TableExtensions(false);
    for (const QString& ext : listed)
        QVERIFY2(known.contains(ext), qPrintable("not in the table: " + ext));
    // Whatever the table reads, the dialog offers (camera raw files go by many names; the
    // dialog lists them under their first).
    for (const sliceva::Codec* codec : sliceva::AllCodecs()) {
        if (!codec->read || codec->readsBeforeContent) continue;
        for (std::string_view ext : codec->extensions) {
            const QString e = QString::fromUtf8(ext.data(), qsizetype(ext.size()));
            QVERIFY2(listed.contains(e), qPrintable("not in the open dialog: " + e));
        }
    }
}

void FormatTableTest::readmeTableNamesWhatIsReadOrWritten() {
    QFile readme(QStringLiteral(SLICEVA_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype start = text.indexOf("\n## Formats\n");
    QVERIFY(start >= 0);
    const qsizetype end = text.indexOf("\n## ", start + 1);
    const QStringList lines = text.mid(start, end - start).split('\n');
    QSet<QString> named;
    static const QRegularExpression extension(QStringLiteral("(^|[\\s(])(\\.[a-z0-9]+)"));
    for (const QString& line : lines) {
        const QStringList cells = line.split('|');
        if (cells.size() < 4 || !line.startsWith("| ")) continue;
        auto it = extension.globalMatch(cells[2]);
        while (it.hasNext()) named.insert(it.next().captured(2));
    }
    QVERIFY(named.size() > 30);
    const QSet<QString> served = TableExtensions(true);
    for (const QString& ext : named)
        QVERIFY2(served.contains(ext), qPrintable("no reader or writer: " + ext));
    for (const QString& ext : served)
        QVERIFY2(named.contains(ext), qPrintable("not in the README: " + ext));
}

QTEST_MAIN(FormatTableTest)
#include "format_table_test.moc"
