#pragma once
// The main window: the option bar, the single-split page with the image view and the result
// strip, the batch page and the change history. Members and slots are named by role; each
// control's objectName is its name in the window's design, which the settings file uses as
// its key. Integer tags live in the dynamic property "tag".
#include <QColor>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/image_dialogs.h"
#include "app/progress_window.h"
#include "split/grid.h"
#include "split/grid_overlay.h"
#include "split/tile_export.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolButton;

namespace sliceva {

class BatchPage;
class ImageView;
class SpinEdit;
class ThumbnailModel;

// The dialogs and desktop calls of the single-split page. Each runs the real thing by
// default; tests put their own in place so that nothing blocks or launches a program.
struct TForm1Dialogs {
    // Runs the image open or save dialog on `dialog` (filters, the name it holds); true
    // with the chosen name stored in the dialog when the user confirms.
    std::function<bool(ImageFileDialog& dialog)> openImage;
    std::function<bool(ImageFileDialog& dialog)> saveImage;
    // The colour dialog opened on the current colour; nothing when cancelled.
    std::function<std::optional<QColor>(const QColor& current)> chooseColour;
    std::function<QString(const QString& title, bool newStyle)> selectDir;
    std::function<void(const QString& text)> msgBox;
    // Show a tile in its folder, selected; open a tile in its associated program.
    std::function<void(const QString& path)> showInFolder;
    std::function<void(const QString& path)> openFile;
};

// Caption of the image's group box while no image is loaded.
inline constexpr const char kSourceGroupCaption[] = "待分割图片";

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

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
    QFrame* commandRow = nullptr;
    QToolButton* openButton = nullptr;
    QToolButton* splitButton = nullptr;
    QToolButton* saveGriddedButton = nullptr;
    QSplitter* viewSplitter = nullptr;
    QGroupBox* sourceGroup = nullptr;
    ImageView* sourceView = nullptr;
    QGroupBox* resultGroup = nullptr;
    QListView* resultStrip = nullptr;
    QPlainTextEdit* historyMemo = nullptr;

    QMenu* viewMenu = nullptr;
    QAction* fitPageAction = nullptr;
    QAction* fitWidthAction = nullptr;
    QAction* fitHeightAction = nullptr;
    QAction* actualSizeAction = nullptr;
    QMenu* resultMenu = nullptr;
    QAction* showInFolderAction = nullptr;
    QAction* openTileAction = nullptr;

    QTimer* firstTickTimer = nullptr;

    // The grid line colour, stored under the colour dialog's name "ColorDialog1". A
    // QColorDialog is opened on it when the user chooses a colour.
    QColor lineColour = Qt::black;
    // The result strip's items (the model of resultStrip).
    ThumbnailModel* resultItems = nullptr;
    ImageFileDialog openDialog;
    ImageFileDialog saveDialog;

    // Grid geometry, filled right before every use.
    TileGrid grid;
    // Output directory of the last single split; empty when none.
    std::string OutputDir;
    // The status text: what the status line shows before the zoom figure.
    QString StatusText;

    TForm1Dialogs dialogs;

    // The batch page's controls and handlers, inside batchSplitTab.
    BatchPage* batchPage = nullptr;
    // The progress window that long operations of the window drive.
    GuiProgress progress;
    // Where the options are kept between runs (the program sets it at start); with no
    // path the window neither restores nor stores them.
    std::string settingsPath;

    // The option bar read as the core takes it.
    SplitModeOptions SplitModeFromControls() const;
    LineOptions LineFromControls() const;
    SplitOptions SplitFromControls() const;
    // The line colour as the core takes it.
    Rgb LineColour() const;
    // The items of the output format box: "原格式", then the extensions of kOutputFormats;
    // and the format an item index stands for.
    static QStringList OutputFormatItems();
    static OutputFormat OutputFormatOfItem(int index);
    // The current source image: the file name the open dialog holds.
    std::string SourcePath() const;

    // Single-split page.
    void LoadSourceImage(const QString& path);
    void RefreshGridAndStatus();
    void UpdateZoomCaption();
    // Caption, status line and commands as they are with no image loaded.
    void ShowNoImage();

    // Slots of the controls and the window's events.
    void onShown();
    void onFirstTick();
    void onClosing();
    void onExitClicked();
    void onAboutClicked();
    void onOpenClicked();
    void onFilesDropped(const QStringList& files);
    // A grid setting changed: the split mode, a count, a tile size or the line width.
    void onGridOptionChanged();
    void onLineColourClicked();
    void onZoomChanged();
    void onFitPage();
    void onFitWidth();
    void onFitHeight();
    void onActualSize();
    void onSplitClicked();
    void onShowInFolder();
    void onOpenTile();
    void onSaveGriddedClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildOptionBar();
    void BuildSplitModeTabs();
    // The line, output and page options; the grid that lays them out beside the tabs.
    QGridLayout* BuildOutputOptions();
    void BuildSinglePage();
    void BuildCommandRow();
    void BuildSourceGroup();
    void BuildResultGroup();
    void BuildBatchPage();
    void BuildHistoryPage();
    void BuildMenus();
    void WireEvents();
    void WireSinglePage();
    void InstallDefaultDialogs();

    bool splitterPlaced_ = false;
};

}  // namespace sliceva
