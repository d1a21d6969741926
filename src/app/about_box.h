#pragma once
// The about box: program name, version line, disclaimer and a link to the home page.
#include <QDialog>
#include <QRect>
#include <QSize>

class QFrame;
class QLabel;
class QPushButton;

namespace sliceva {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* owner = nullptr);

    QLabel* logo = nullptr;
    QLabel* titleLabel = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* disclaimerLabel = nullptr;
    QFrame* divider = nullptr;
    QLabel* homePageLink = nullptr;
    QPushButton* closeButton = nullptr;

    void onShown();
    // Opens the home page; the picture does the same.
    void onHomePageClicked();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window's frame, ground and size; the picture, title and version; the
    // disclaimer; the line, link and button along the bottom.
    void setUpFrame();
    void buildHeading();
    void buildDisclaimer();
    void buildFooter();
};

// The logo: a picture of an image cut into tiles, designed at 215 x 60, on a transparent
// ground, drawn to fill `size` at `ratio` device pixels per pixel.
inline constexpr QSize kLogoDesign{215, 60};
QPixmap AboutLogo(QSize size = kLogoDesign, qreal ratio = 1);

}  // namespace sliceva
