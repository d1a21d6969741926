// The option bar as the core reads it: the only place where the tab and item indexes of
// the option bar become the core's values.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <iterator>

#include "app/main_window.h"
#include "app/spin_edit.h"

namespace sliceva {

namespace {

// This passes the spin edit's text as typed, not a parsed number, so reading the counts and sizes
// is left to whoever receives the options.
std::string Text(const SpinEdit* spin) { return spin->text().toStdString(); }

}  // namespace

SplitModeOptions MainWindow::splitModeFromControls() const {
    SplitModeOptions options;
    // The first tab is the even split; any other index, including -1 for no current tab, means
    // splitting by size.
    options.kind = splitModeTabs->currentIndex() == 0 ? SplitMode::Even : SplitMode::BySize;
    options.columnsText = Text(columnsEdit);
    options.rowsText = Text(rowsEdit);
    options.tileWidthText = Text(tileWidthEdit);
    options.tileHeightText = Text(tileHeightEdit);
    return options;
}

QStringList MainWindow::outputFormatItems() {
    QStringList items = {QStringLiteral("原格式")};
    for (const OutputFormatEntry& entry : kOutputFormats) items << QLatin1String(entry.extension);
    return items;
}

OutputFormat MainWindow::outputFormatOfItem(int index) {
    // Item 0 is the source format, and items 1..N map to kOutputFormats[0..N-1]; with three
    // formats, index 2 gives kOutputFormats[1]. An index out of range, such as -1 for an empty
    // box, also gives the source format.
    if (index >= 1 && index <= int(std::size(kOutputFormats)))
        return kOutputFormats[index - 1].format;
    return OutputFormat::Source;
}

Rgb MainWindow::lineRgb() const {
    return Rgb{uint8_t(lineColour.red()), uint8_t(lineColour.green()), uint8_t(lineColour.blue())};
}

LineOptions MainWindow::lineFromControls() const { return {Text(lineWidthEdit), lineRgb()}; }

SplitOptions MainWindow::splitFromControls() const {
    SplitOptions options;
    options.mode = splitModeFromControls();
    options.format = outputFormatOfItem(outputFormatCombo->currentIndex());
    options.addressPrefix = addressPrefixEdit->text().toStdString();
    options.writeHtml = writeHtmlCheck->isChecked();
    // The thread count is fixed at 0 here; no control of the option bar sets it.
    options.threads = 0;
    return options;
}

}  // namespace sliceva
