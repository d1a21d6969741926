#pragma once
// The single-split page ("单个分割"): the command row, the source image in its view with
// the grid laid over it, the result strip and their menus; loading, splitting and saving
// the image with its grid. The grid settings come from the main window's option bar.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/image_dialogs.h"
#include "imaging/preview.h"
#include "split/grid.h"
#include "split/grid_overlay.h"
#include "split/tile_export.h"

class QAction;
class QColor;
class QFrame;
class QGroupBox;
class QListView;
class QMenu;
class QSplitter;
class QToolButton;
class QWidget;

namespace sliceva {

class ImageView;
class ThumbnailModel;

// Caption of the image's group box while no image is loaded.
inline constexpr const char kSourceGroupCaption[] = "待分割图片";

// The dialogs and desktop calls of the window's commands. Each runs the real thing by
// default; tests put their own in place so that nothing blocks or launches a program.
struct WindowDialogs {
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

// What the page needs from the main window.
struct SingleHost {
    // Titled after the image, disabled while a command runs.
    QWidget* mainWindow = nullptr;
    // Brings the page to the front.
    std::function<void()> showPage;
    // The option bar as the core reads it, taken at the moment of each use.
    std::function<SplitModeOptions()> splitModeOptions;
    std::function<LineOptions()> lineOptions;
    std::function<SplitOptions()> splitOptions;
    // Whether the tiles of a split are shown in the result strip.
    std::function<bool()> loadTiles;
    // The window's dialogs; must outlive the page.
    const WindowDialogs* dialogs = nullptr;
};

class SinglePage : public QObject {
    Q_OBJECT
public:
    // Builds the page's controls inside `page` (singleSplitTab) and wires their handlers.
    SinglePage(QWidget* page, SingleHost host);

    // Named by role; each control's objectName is its name in the window's design.
    QFrame* commandRow = nullptr;
    QToolButton* openButton = nullptr;
    QToolButton* splitButton = nullptr;
    QToolButton* saveGriddedButton = nullptr;
    QSplitter* viewSplitter = nullptr;
    QGroupBox* sourceGroup = nullptr;
    ImageView* sourceView = nullptr;
    QGroupBox* resultGroup = nullptr;
    QListView* resultStrip = nullptr;

    QMenu* viewMenu = nullptr;
    QAction* fitPageAction = nullptr;
    QAction* fitWidthAction = nullptr;
    QAction* fitHeightAction = nullptr;
    QAction* actualSizeAction = nullptr;
    QMenu* resultMenu = nullptr;
    QAction* showInFolderAction = nullptr;
    QAction* openTileAction = nullptr;

    // The result strip's items (the model of resultStrip).
    ThumbnailModel* resultItems = nullptr;
    ImageFileDialog openDialog;
    ImageFileDialog saveDialog;

    // Grid geometry, filled right before every use.
    TileGrid grid;
    // Output directory of the last split; empty when none.
    std::string OutputDir;
    // What the status line shows before the zoom figure.
    QString statusText;

    // The pop-up menus of the view and the strip, owned by `window` so that the settings
    // file finds them where it always has.
    void buildMenus(QWidget* window);
    // The window is shown: thumbnails follow the screen's pixel ratio, and the first
    // showing places the splitter bar.
    void onWindowShown(qreal devicePixelRatio);

    // The current source image: the file name the open dialog holds.
    std::string sourcePath() const;
    void LoadSourceImage(const QString& path);
    void RefreshGridAndStatus();
    void UpdateZoomCaption();
    // Caption, status line and commands as they are with no image loaded.
    void showNoImage();

    // Slots of the page's controls.
    void onOpenClicked();
    // A single file dropped on the window while this page shows.
    void onImageDropped(const QString& path);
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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildCommandRow();
    void buildSourceGroup();
    void buildResultGroup();
    void wireEvents();
    void wireMenus();
    // A slot that runs `handler` as a command of the window.
    std::function<void()> commandSlot(void (SinglePage::*handler)());

    QWidget* page_ = nullptr;
    SingleHost host_;
    bool splitterPlaced_ = false;
    // Set to stop the decode of the picture being opened.
    std::shared_ptr<CancelFlag> loading_;
};

}  // namespace sliceva
