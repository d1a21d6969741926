#pragma once
// The main window: the option bar, the single-split page with the image view and the result
// strip, the batch page and the change history. Controls keep the names of the window's
// design as their objectName; integer tags live in the dynamic property "tag".
#include <QColor>
#include <QWidget>
#include <string>

#include "app/image_dialogs.h"
#include "split/grid.h"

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

class ImageView;
class SpinEdit;

// Caption of the window from its first showing on.
inline constexpr const char kMainCaption[] = "砚川图像图片分割器ver:1.12";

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
    ImageFileDialog OpenImageEnDialog1;
    ImageFileDialog SaveImageEnDialog1;

    // Grid geometry, filled right before every use.
    TileGrid grid;
    // Output directory of the last single split; empty when none.
    std::string OutputDir;

    // Event handlers.
    void FormShow();
    void Timer1Timer();
    void SpeedButton1Click();
    void SpeedButton3Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildOptionBar();
    void BuildSinglePage();
    void BuildHistoryPage();
    void BuildMenus();
    void WireEvents();

    bool splitterPlaced_ = false;
};

}  // namespace sliceva
