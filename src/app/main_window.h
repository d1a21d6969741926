#pragma once
// The main window: the option bar, the single-split page, the batch page and the change
// history. Members and slots are named by role; each control's objectName is its name in
// the window's design, which the settings file uses as its key. Integer tags live in the
// dynamic property "tag".
#include <QColor>
#include <QStringList>
#include <QWidget>
#include <string>

#include "app/progress_window.h"
#include "app/single_page.h"
#include "split/grid.h"
#include "split/grid_overlay.h"
#include "split/tile_export.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTimer;
class QToolButton;

namespace sliceva {

class BatchPage;
class SpinEdit;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Option bar.
    QFrame* optionBar = nullptr;
    QTabWidget* splitModeTabs = nullptr;
    QWidget* evenSplitTab = nullptr;
    QWidget* sizeSplitTab = nullptr;
    QLabel* columnsLabel = nullptr;
    SpinEdit* columnsEdit = nullptr;
    QLabel* rowsLabel = nullptr;
    SpinEdit* rowsEdit = nullptr;
    QLabel* tileWidthLabel = nullptr;
    SpinEdit* tileWidthEdit = nullptr;
    QLabel* tileWidthUnitLabel = nullptr;
    QLabel* tileHeightLabel = nullptr;
    SpinEdit* tileHeightEdit = nullptr;
    QLabel* tileHeightUnitLabel = nullptr;
    QLabel* lineWidthLabel = nullptr;
    SpinEdit* lineWidthEdit = nullptr;
    QLabel* addressPrefixLabel = nullptr;
    QLineEdit* addressPrefixEdit = nullptr;
    QLabel* outputFormatLabel = nullptr;
    QComboBox* outputFormatCombo = nullptr;
    QCheckBox* writeHtmlCheck = nullptr;
    QCheckBox* loadTilesCheck = nullptr;
    QToolButton* aboutButton = nullptr;
    QToolButton* exitButton = nullptr;

    QFrame* bottomStrip = nullptr;

    // Main pages.
    QTabWidget* mainPages = nullptr;
    QWidget* singleSplitTab = nullptr;
    QWidget* batchSplitTab = nullptr;
    QWidget* historyTab = nullptr;
    QPlainTextEdit* historyMemo = nullptr;

    QTimer* firstTickTimer = nullptr;

    // The grid line colour, stored under the colour dialog's name "ColorDialog1". A
    // QColorDialog is opened on it when the user chooses a colour.
    QColor lineColour = Qt::black;
    WindowDialogs dialogs;

    // The single-split page's controls and handlers, inside singleSplitTab.
    SinglePage* singlePage = nullptr;
    // The batch page's controls and handlers, inside batchSplitTab.
    BatchPage* batchPage = nullptr;
    // The progress window that long operations of the window drive.
    GuiProgress progress;
    // Where the options are kept between runs (the program sets it at start); with no
    // path the window neither restores nor stores them.
    std::string settingsPath;

    // The option bar read as the core takes it.
    SplitModeOptions splitModeFromControls() const;
    LineOptions lineFromControls() const;
    SplitOptions splitFromControls() const;
    // The line colour as the core takes it.
    Rgb lineRgb() const;
    // The items of the output format box: "原格式", then the extensions of kOutputFormats;
    // and the format an item index stands for.
    static QStringList outputFormatItems();
    static OutputFormat outputFormatOfItem(int index);

    // Slots of the controls and the window's events.
    void onShown();
    void onFirstTick();
    void onClosing();
    void onExitClicked();
    void onAboutClicked();
    void onFilesDropped(const QStringList& files);
    // An image handed over by a second start: opened as a drop is, once no command runs.
    void openWhenIdle(const QString& image);
    // A grid setting changed: the split mode, a count, a tile size or the line width.
    void onGridOptionChanged();
    void onLineColourClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildOptionBar();
    void buildSplitModeTabs();
    // The line, output and page options; the grid that lays them out beside the tabs.
    QGridLayout* buildOutputOptions();
    void buildPages();
    void buildSinglePage();
    void buildBatchPage();
    void buildHistoryPage();
    void wireEvents();
    void installDefaultDialogs();
};

}  // namespace sliceva
