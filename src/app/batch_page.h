#pragma once
// The batch page ("批量分割"): the input and output directories, the image types that are
// split or mirrored, the directory tags, what becomes of other files and empty
// directories, and the two buttons that start the batch split and the batch grid runs.
// The grid settings come from the main window's option bar.
#include <QObject>
#include <QString>
#include <functional>

#include "batch/batch_options.h"
#include "split/grid_overlay.h"
#include "split/tile_export.h"
#include "support/progress.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;
class QWidget;

namespace sliceva {

class ButtonEdit;
class CheckGroup;
class ImageView;
class RadioGroup;

// What the page needs from the main window.
struct BatchHost {
    // Trimmed before a run, disabled while it runs.
    QWidget* mainWindow = nullptr;
    // The option bar as the core reads it, taken when a run starts.
    std::function<SplitOptions()> splitOptions;
    std::function<LineOptions()> lineOptions;
    // The progress window the runs drive; must outlive the page.
    ProgressSink* progress = nullptr;
    // The folder chooser and the notice box; when empty, the program's own.
    std::function<QString(const QString& title, bool newStyle)> selectDir;
    std::function<void(const QString& text)> notice;
};

class BatchPage : public QObject {
    Q_OBJECT
public:
    // Builds the page's controls inside `page` (batchSplitTab) and wires their handlers.
    BatchPage(QWidget* page, BatchHost host);

    // Named by role; each control's objectName is its name in the window's design, which
    // the settings file uses as its key.
    QFrame* panel = nullptr;
    QCheckBox* mirrorLeftRightCheck = nullptr;
    QCheckBox* mirrorTopBottomCheck = nullptr;
    CheckGroup* splitTypesGroup = nullptr;
    CheckGroup* mirrorLeftRightTypesGroup = nullptr;
    CheckGroup* mirrorTopBottomTypesGroup = nullptr;
    QRadioButton* splitAllRadio = nullptr;
    QRadioButton* splitTaggedRadio = nullptr;
    QLineEdit* splitTagsEdit = nullptr;
    QLabel* tagsHintLabel = nullptr;
    QLabel* mirrorLeftRightTagsLabel = nullptr;
    QLineEdit* mirrorLeftRightTagsEdit = nullptr;
    QLabel* mirrorTopBottomTagsLabel = nullptr;
    QLineEdit* mirrorTopBottomTagsEdit = nullptr;
    QLabel* inputDirLabel = nullptr;
    ButtonEdit* inputDirEdit = nullptr;
    QLabel* outputDirLabel = nullptr;
    ButtonEdit* outputDirEdit = nullptr;
    RadioGroup* otherFilesGroup = nullptr;
    QCheckBox* copyEmptyDirsCheck = nullptr;
    QToolButton* batchSplitButton = nullptr;
    QToolButton* batchGridButton = nullptr;
    // Hidden working view of the mirroring steps.
    ImageView* mirrorView = nullptr;

    // The batch options as the controls stand.
    BatchOptions optionsFromControls() const;

    // Slots of the directory buttons and the two run buttons.
    void onChooseInputDir();
    void onChooseOutputDir();
    void onBatchSplitClicked();
    void onBatchGridClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    // The mirror choices and the type groups; the split-all choice and the directory tags;
    // the input and output directories; what becomes of other files, the run buttons and
    // the hidden view the mirroring works in.
    void buildTypeChoices();
    void buildTagChoices();
    void buildDirectoryBoxes();
    void buildRunControls();
    void setTabOrder();
    void wireEvents();
    void placeDirectoryBoxes();
    // Trims the window's edits, reads the options and checks the directories, writing the
    // normalised texts back into their boxes. False after a notice.
    [[nodiscard]] bool prepareRun(BatchOptions& options);
    // What both run buttons do: prepareRun, the option bar read, then `run` with the window
    // disabled, the busy pointer up and the run's notices shown in boxes.
    using BatchRun =
        std::function<void(BatchOptions& options, const SplitOptions& split,
                           const LineOptions& line, ProgressSink& progress, NoticeSink& notices)>;
    void runBatch(const BatchRun& run);
    void showNotice(const QString& text);
    QString chooseDirectory(const QString& title, bool newStyle);

    QWidget* page_ = nullptr;
    BatchHost host_;
    NullProgress noProgress_;
};

}  // namespace sliceva
