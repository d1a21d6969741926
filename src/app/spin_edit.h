#pragma once
// A spin edit: a line edit with up and down buttons over an integer range. The user may
// type any integer, or nothing at all; the bounds are enforced only when the field loses
// the focus or a step is taken, so a half-typed value is never corrected under the cursor.
// The text is what the split reads, so it is kept exactly as typed.
#include <QWidget>

#include "split/grid.h"

class QLineEdit;
class QToolButton;

namespace sliceva {

class SpinEdit : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxValue = kNumberFieldMax;

    explicit SpinEdit(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);

    int minValue() const { return min_; }
    void setMinValue(int value) { min_ = value; }
    int maxValue() const { return max_; }
    void setMaxValue(int value) { max_ = value; }

    // The text as an integer; the minimum when the text is no integer (empty, a lone sign).
    // An integer beyond the int range reads as the nearest int.
    int value() const;
    // Shows the value brought into the bounds.
    void setValue(int value);

    void stepUp();
    void stepDown();

    QLineEdit* lineEdit() const { return edit_; }
    QToolButton* upButton() const { return up_; }
    QToolButton* downButton() const { return down_; }

signals:
    // Every change of the text, typed or set.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    qint64 checkValue(qint64 value) const;
    void step(int delta);
    void enforceBounds();

    QLineEdit* edit_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    int min_ = 0;
    int max_ = kMaxValue;
};

}  // namespace sliceva
