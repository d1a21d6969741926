#pragma once
// The main window: the option bar, the single-split page with the image view and the result
// strip, the batch page and the change history. Controls keep the names of the window's
// design as their objectName; integer tags live in the dynamic property "tag".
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
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QStandardItemModel;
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

// Caption of the window from its first showing on.
inline constexpr const char kMainCaption[] = "砚川图像图片分割器ver:1.12";
// Caption of the image's group box while no image is loaded.
inline constexpr const char kSourceGroupCaption[] = "待分割图片";

class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Option bar.
    QFrame* RzPanel1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QLabel* Label1 = nullptr;
    SpinEdit* SpinEdit1 = nullptr;
    QLabel* Label2 = nullptr;
    SpinEdit* SpinEdit2 = nullptr;
    QLabel* Label7 = nullptr;
    SpinEdit* SpinEdit4 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label8 = nullptr;
    SpinEdit* SpinEdit5 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label3 = nullptr;
    SpinEdit* SpinEdit3 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QCheckBox* RzCheckBox1 = nullptr;
    QCheckBox* RzCheckBox2 = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    QToolButton* SpeedButton1 = nullptr;

    QFrame* RzPanel2 = nullptr;

    // Main pages.
    QTabWidget* PageControl2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    QWidget* TabSheet4 = nullptr;
    QWidget* TabSheet5 = nullptr;
    QFrame* Panel2 = nullptr;
    QToolButton* SpeedButton5 = nullptr;
    QToolButton* bdo = nullptr;
    QToolButton* bdo1 = nullptr;
    QSplitter* RzSplitter1 = nullptr;
    QGroupBox* RzGroupBox1 = nullptr;
    ImageView* ImageEnView1 = nullptr;
    QGroupBox* RzGroupBox2 = nullptr;
    QListView* ImageEnMView1 = nullptr;
    QStandardItemModel* ImageEnMView1Items = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    QMenu* PopupMenu1 = nullptr;
    QAction* s1 = nullptr;
    QAction* N1 = nullptr;
    QAction* N2 = nullptr;
    QAction* N3 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* N5 = nullptr;
    QAction* N6 = nullptr;

    QTimer* Timer1 = nullptr;

    // The colour the colour dialog holds: the grid line colour. A QColorDialog is opened
    // on it when the user chooses a colour.
    QColor ColorDialog1 = Qt::black;
    // The result strip's items (the model of ImageEnMView1).
    ThumbnailModel* ResultItems = nullptr;
    ImageFileDialog OpenImageEnDialog1;
    ImageFileDialog SaveImageEnDialog1;

    // Grid geometry, filled right before every use.
    TileGrid grid;
    // Output directory of the last single split; empty when none.
    std::string OutputDir;
    // The status text: what the status line shows before the zoom figure.
    QString StatusText;

    TForm1Dialogs dialogs;

    // The batch page's controls and handlers, inside TabSheet4.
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
    // The line colour as 0x00BBGGRR.
    uint32_t LineColour() const;
    // The current source image: the file name the open dialog holds.
    std::string SourcePath() const;

    // Single-split page.
    void LoadSourceImage(const QString& path);
    void RefreshGridAndStatus();
    void UpdateZoomCaption();
    // Caption, status line and commands as they are with no image loaded.
    void ShowNoImage();

    // Event handlers.
    void FormShow();
    void Timer1Timer();
    void FormClose();
    void SpeedButton1Click();
    void SpeedButton3Click();
    void SpeedButton5Click();
    void WMDropFiles(const QStringList& files);
    void SpinEdit1Change();
    void SpinEdit2Change();
    void SpinEdit3Change();
    void SpinEdit4Change();
    void SpinEdit5Change();
    void Label3Click();
    void ImageEnView1ZoomIn();
    void s1Click();
    void N1Click();
    void N2Click();
    void N3Click();
    void bdoClick();
    void N5Click();
    void N6Click();
    void bdo1Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildOptionBar();
    void BuildSinglePage();
    void BuildBatchPage();
    void BuildHistoryPage();
    void BuildMenus();
    void WireEvents();
    void WireSinglePage();
    void InstallDefaultDialogs();

    bool splitterPlaced_ = false;
};

}  // namespace sliceva
