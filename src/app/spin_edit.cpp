#include "app/spin_edit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <optional>

namespace sliceva {

namespace {

// Optional blanks, an optional sign, then decimal digits and nothing else. Values too
// long for 64 bits saturate; the caller clamps them anyway.
std::optional<qint64> ParseInteger(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    qint64 value = 0;
    constexpr qint64 kSaturated = qint64{1} << 40;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        if (value < kSaturated) value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

// Keys that may reach the field: digits, signs and anything that is not a character
// (editing and navigation keys, shortcuts). Pasted text is not filtered.
bool IsAcceptedKey(const QKeyEvent* key) {
    const QString text = key->text();
    if (text.isEmpty()) return true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7f) continue;
        if ((u >= u'0' && u <= u'9') || u == u'+' || u == u'-') continue;
        return false;
    }
    return true;
}

}  // namespace

SpinEdit::SpinEdit(QWidget* parent) : QWidget(parent) {
    edit_ = new QLineEdit(this);
    up_ = new QToolButton(this);
    down_ = new QToolButton(this);
    for (QToolButton* button : {up_, down_}) {
        button->setArrowType(button == up_ ? Qt::UpArrow : Qt::DownArrow);
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFixedWidth(16);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Ignored);
    }
    auto* arrows = new QVBoxLayout;
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(up_);
    arrows->addWidget(down_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(edit_);
    row->addLayout(arrows);

    setFocusProxy(edit_);
    setFocusPolicy(edit_->focusPolicy());
    edit_->installEventFilter(this);
    connect(edit_, &QLineEdit::textChanged, this, &SpinEdit::changed);
    connect(up_, &QToolButton::clicked, this, &SpinEdit::stepUp);
    connect(down_, &QToolButton::clicked, this, &SpinEdit::stepDown);
}

QString SpinEdit::text() const { return edit_->text(); }

void SpinEdit::setText(const QString& text) {
    if (edit_->text() != text) edit_->setText(text);
}

int SpinEdit::value() const {
    const std::optional<qint64> parsed = ParseInteger(edit_->text());
    if (!parsed) return min_;
    return static_cast<int>(std::clamp<qint64>(*parsed, INT_MIN, INT_MAX));
}

qint64 SpinEdit::checkValue(qint64 value) const {
    if (max_ == min_) return value;  // equal bounds mean no bounds
    return std::clamp<qint64>(value, min_, max_);
}

void SpinEdit::setValue(int value) { setText(QString::number(checkValue(value))); }

void SpinEdit::step(int delta) { setText(QString::number(checkValue(qint64{value()} + delta))); }

void SpinEdit::stepUp() { step(1); }
void SpinEdit::stepDown() { step(-1); }

void SpinEdit::enforceBounds() {
    // Text that is no integer stays as it is: the split reads it as the minimum, and the
    // user may be about to type a value into an emptied field.
    const std::optional<qint64> parsed = ParseInteger(edit_->text());
    if (parsed && checkValue(*parsed) != *parsed) setText(QString::number(checkValue(*parsed)));
}

bool SpinEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        switch (event->type()) {
            case QEvent::FocusOut:
                enforceBounds();
                break;
            case QEvent::KeyPress: {
                auto* key = static_cast<QKeyEvent*>(event);
                if (key->key() == Qt::Key_Up) {
                    stepUp();
                    return true;
                }
                if (key->key() == Qt::Key_Down) {
                    stepDown();
                    return true;
                }
                if (!IsAcceptedKey(key)) return true;
                break;
            }
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace sliceva
