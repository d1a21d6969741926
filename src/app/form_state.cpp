#include "app/form_state.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSaveFile>
#include <QScreen>
#include <QSlider>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

// Only the narrow-character store is used; it needs no conversion library. The packaged
// header keeps its template bodies behind SI_IMPLEMENTATION (its shared library carries a
// build of them); taking them here keeps the program free of that library.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "app/button_edit.h"
#include "app/check_group.h"
#include "app/settings_keys.h"
#include "app/spin_edit.h"
#include "support/error.h"
#include "support/path_text.h"

namespace sliceva {

namespace {

// A text value comes back through a buffer of 2048 bytes, terminator included.
constexpr size_t kMaxTextBytes = 2047;

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }
QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// ---- value encodings --------------------------------------------------------

std::string IntText(long long value) { return std::to_string(value); }
std::string BoolText(bool value) { return value ? "1" : "0"; }

std::string FloatText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

// A 32-bit integer in decimal or, after "0x" or "$", in hexadecimal (up to eight digits,
// read as the 32-bit pattern they spell), with an optional sign. Surrounding blanks are
// allowed; anything else makes the value unreadable.
std::optional<int32_t> ParseInteger(const std::string& raw) {
    const std::string text = Trim(raw);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int base = 10;
    if (text.compare(i, 2, "0x") == 0 || text.compare(i, 2, "0X") == 0) {
        base = 16;
        i += 2;
    } else if (i < text.size() && text[i] == '$') {
        base = 16;
        i += 1;
    }
    if (i == text.size()) return std::nullopt;
    unsigned long long magnitude = 0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, magnitude, base);
    if (ec != std::errc() || end != last) return std::nullopt;
    if (base == 16) {
        if (magnitude > 0xFFFFFFFFull) return std::nullopt;
        const auto pattern = int32_t(uint32_t(magnitude));
        return negative ? int32_t(0u - uint32_t(pattern)) : pattern;
    }
    if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return std::nullopt;
    return int32_t(negative ? -(long long)magnitude : (long long)magnitude);
}

std::optional<double> ParseFloat(const std::string& raw) {
    std::string text = Trim(raw);
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The text cut to the buffer's size, never inside a UTF-8 character.
std::string CutText(const std::string& text) {
    if (text.size() <= kMaxTextBytes) return text;
    size_t size = kMaxTextBytes;
    while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
    return text.substr(0, size);
}

// A list in delimited-text form: items end at a "," or at blanks; an item in double quotes
// may hold both, a doubled quote standing for one.
std::vector<std::string> SplitDelimited(const std::string& text) {
    std::vector<std::string> items;
    const auto blank = [](char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; };
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && blank(text[i])) ++i;
    while (i < n) {
        std::string item;
        if (text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text[i++];
            }
        } else {
            while (i<n&& static_cast<unsigned char>(text[i])> ' ' && text[i] != ',')
                item += text[i++];
        }
        items.push_back(item);
        while (i < n && blank(text[i])) ++i;
        if (i < n && text[i] == ',') {
            if (i + 1 == n) items.emplace_back();
            do ++i;
            while (i < n && blank(text[i]));
        }
    }
    return items;
}

// The colour dialog's colour as an integer: red in the low byte, blue in the third.
long long ColourValue(const QColor& colour) {
    return (long long)colour.red() | ((long long)colour.green() << 8) |
           ((long long)colour.blue() << 16);
}
QColor ColourFromValue(int32_t value) {
    const auto v = uint32_t(value);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// Sets the size of the splitter's first pane, the second taking what it gives or leaves.
void PlaceSplit(QSplitter* splitter, int position) {
    QList<int> sizes = splitter->sizes();
    if (sizes.size() < 2) return;
    const int pair = sizes[0] + sizes[1];
    sizes[0] = qBound(0, position, pair);
    sizes[1] = pair - sizes[0];
    splitter->setSizes(sizes);
}

// Keeps the restored position for the next save until the user moves the bar.
void RememberRestoredSplit(QSplitter* splitter, int position) {
    splitter->setProperty(kRestoredSplitProperty, position);
    constexpr char kWatched[] = "restoredSplitWatched";
    if (splitter->property(kWatched).toBool()) return;
    splitter->setProperty(kWatched, true);
    // splitterMoved comes from the user's dragging only, not from resizes or setSizes.
    QObject::connect(splitter, &QSplitter::splitterMoved, splitter,
                     [splitter] { splitter->setProperty(kRestoredSplitProperty, QVariant()); });
}

// ---- walking the controls -----------------------------------------------------

// A window of ours that the form owns: kept in a section of its own. Qt's own windows (menus,
// message boxes, file and colour dialogs) are not forms.
bool IsSubForm(const QWidget* widget) {
    if (!widget->isWindow() || qobject_cast<const QMenu*>(widget)) return false;
    const char* className = widget->metaObject()->className();
    return className[0] != 'Q';
}

// Controls whose inner widgets are part of them; the walk does not go inside.
bool IsWholeControl(const QWidget* widget) {
    return qobject_cast<const SpinEdit*>(widget) || qobject_cast<const CheckGroup*>(widget) ||
           qobject_cast<const RadioGroup*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QTabBar*>(widget) ||
           qobject_cast<const QAbstractItemView*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
           qobject_cast<const QMenu*>(widget) || qobject_cast<const QColorDialog*>(widget);
}

// Every widget below `parent` in creation order, depth first; sub-forms are reported but
// not entered.
void Walk(const QObject* parent, const std::function<void(QWidget*, bool subForm)>& visit) {
    for (QObject* object : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget) continue;
        if (IsSubForm(widget)) {
            visit(widget, true);
            continue;
        }
        visit(widget, false);
        if (!IsWholeControl(widget)) Walk(widget, visit);
    }
}

bool Skipped(const QWidget* widget, int skipTag) {
    const QString name = widget->objectName();
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) return true;
    const QVariant tag = widget->property(kTagProperty);
    return tag.isValid() && tag.toInt() == skipTag;
}

bool HasZoom(const QWidget* widget) {
    const QVariant zoom = widget->property("zoom");
    return zoom.isValid() && zoom.canConvert<double>();
}

// ---- the file -------------------------------------------------------------------

struct IniFile {
    CSimpleIniA ini{true, false, false};

    explicit IniFile(const std::string& path) {
        ini.SetSpaces(false);
        ini.SetQuotes(true);
        ini.LoadFile(path.c_str());  // a missing or unreadable file reads as empty
    }
};

class Writer {
public:
    Writer(CSimpleIniA& ini, const QString& section) : ini_(ini), section_(Utf8(section)) {}
    void put(const QString& key, std::string value) {
        // A line break would end the entry and start another: it is kept as a blank.
        for (char& c : value)
            if (c == '\r' || c == '\n') c = ' ';
        // The reader strips one pair of enclosing quotes; a value that has its own gets a
        // second pair so that it comes back as written.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = '"' + value + '"';
        ini_.SetValue(section_.c_str(), Utf8(key).c_str(), value.c_str());
    }

private:
    CSimpleIniA& ini_;
    std::string section_;
};

class Reader {
public:
    Reader(const CSimpleIniA& ini, const QString& section) : ini_(ini), section_(Utf8(section)) {}
    std::optional<std::string> text(const QString& key) const {
        const char* value = ini_.GetValue(section_.c_str(), Utf8(key).c_str(), nullptr);
        if (!value) return std::nullopt;
        return CutText(value);
    }
    std::optional<int32_t> integer(const QString& key) const {
        const auto value = text(key);
        return value ? ParseInteger(*value) : std::nullopt;
    }
    std::optional<bool> flag(const QString& key) const {
        const auto value = integer(key);
        return value ? std::optional<bool>(*value != 0) : std::nullopt;
    }
    std::optional<double> number(const QString& key) const {
        const auto value = text(key);
        return value ? ParseFloat(*value) : std::nullopt;
    }

private:
    const CSimpleIniA& ini_;
    std::string section_;
};

// ---- saving -----------------------------------------------------------------------

void SaveControl(Writer& out, QWidget* widget) {
    const QString name = widget->objectName();
    if (auto* spin = qobject_cast<SpinEdit*>(widget)) {
        out.put(name, Utf8(spin->text()));
    } else if (auto* group = qobject_cast<CheckGroup*>(widget)) {
        out.put(name, Utf8(group->checkedTexts().join(QLatin1Char(','))));
    } else if (auto* radios = qobject_cast<RadioGroup*>(widget)) {
        out.put(name, IntText(radios->itemIndex()));
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        out.put(name, Utf8(edit->text()));
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        out.put(name,
                combo->isEditable() ? Utf8(combo->currentText()) : IntText(combo->currentIndex()));
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        out.put(name, BoolText(check->isChecked()));
    } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
        if (!radio->property(kUnstoredRadioProperty).toBool())
            out.put(name, BoolText(radio->isChecked()));
    } else if (auto* tool = qobject_cast<QToolButton*>(widget)) {
        out.put(name, Utf8(tool->toolTip()));
    } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
        out.put(name, IntText(slider->value()));
    } else if (auto* colours = qobject_cast<QColorDialog*>(widget)) {
        out.put(name, IntText(ColourValue(colours->currentColor())));
    } else if (auto* splitter = qobject_cast<QSplitter*>(widget)) {
        const QVariant restored = splitter->property(kRestoredSplitProperty);
        const QList<int> sizes = splitter->sizes();
        if (restored.isValid())
            out.put(name, IntText(restored.toInt()));
        else if (!sizes.isEmpty())
            out.put(name, IntText(sizes.first()));
    } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
        out.put(name, IntText(tabs->currentIndex()));
    } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && !action->objectName().isEmpty())
                out.put(name + QLatin1Char('_') + action->objectName(),
                        BoolText(action->isChecked()));
    } else if (HasZoom(widget)) {
        out.put(name, FloatText(widget->property("zoom").toDouble()));
    }
}

void SaveSection(CSimpleIniA& ini, QWidget* form, int skipTag,
                 const std::vector<StoredColour>& colours) {
    Writer out(ini, form->objectName());
    const QRect bounds = form->frameGeometry();
    out.put(QLatin1String(settings_keys::kLeft), IntText(bounds.x()));
    out.put(QLatin1String(settings_keys::kTop), IntText(bounds.y()));
    out.put(QLatin1String(settings_keys::kWidth), IntText(bounds.width()));
    out.put(QLatin1String(settings_keys::kHeight), IntText(bounds.height()));
    Walk(form, [&](QWidget* widget, bool subForm) {
        if (subForm) {
            if (!widget->objectName().isEmpty()) SaveSection(ini, widget, skipTag, {});
            return;
        }
        if (!Skipped(widget, skipTag)) SaveControl(out, widget);
    });
    for (const StoredColour& colour : colours)
        if (colour.colour) out.put(colour.name, IntText(ColourValue(*colour.colour)));
}

void WriteFile(const std::string& iniPath, const std::string& content) {
    const QString path = FromUtf8(iniPath);
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(iniPath).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // Written whole or not at all, so a failed write never leaves a half file; where the
    // directory refuses a new file, the existing file is written in place.
    QSaveFile file(path);
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(content.data(), qint64(content.size())) != qint64(content.size()) ||
        !file.commit())
        throw Error("Unable to write to " + iniPath);
}

// ---- loading -------------------------------------------------------------------------

// Checks the group's items whose captions the stored list names, ASCII case aside.
void CheckStoredItems(CheckGroup* group, const std::string& text) {
    const std::vector<std::string> stored = SplitDelimited(text);
    for (int i = 0; i < group->count(); ++i) {
        const std::string caption = LowerAscii(Utf8(group->itemText(i)));
        for (const std::string& item : stored)
            if (LowerAscii(item) == caption) group->setItemChecked(i, true);
    }
}

void RestoreSplit(QSplitter* splitter, int position) {
    PlaceSplit(splitter, position);
    if (splitter->sizes().value(0) != position) {
        // The layout was not ready: let it settle and place the bar again.
        QCoreApplication::processEvents();
        PlaceSplit(splitter, position);
        QCoreApplication::processEvents();
    }
    RememberRestoredSplit(splitter, position);
}

// A view starts empty; the zoom restored into it applies to the next image.
void ClearView(QWidget* view) {
    const QMetaObject* meta = view->metaObject();
    for (const char* clear : {"Clear()", "clear()"})
        if (meta->indexOfMethod(clear) >= 0) {
            QMetaObject::invokeMethod(view, QByteArray(clear).chopped(2).constData());
            break;
        }
}

void LoadControl(const Reader& in, QWidget* widget, const LoadFormOptions& options) {
    const QString name = widget->objectName();
    if (auto* spin = qobject_cast<SpinEdit*>(widget)) {
        if (const auto text = in.text(name)) spin->setText(FromUtf8(*text));
    } else if (auto* group = qobject_cast<CheckGroup*>(widget)) {
        if (const auto text = in.text(name)) CheckStoredItems(group, *text);
    } else if (auto* radios = qobject_cast<RadioGroup*>(widget)) {
        if (const auto index = in.integer(name)) radios->setItemIndex(*index);
    } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
        if (const auto text = in.text(name)) edit->setText(FromUtf8(*text));
        if (auto* buttonEdit = qobject_cast<ButtonEdit*>(widget);
            buttonEdit && !buttonEdit->hasDoubleClickHandler())
            buttonEdit->setDoubleClickRunsButton(true);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        if (combo->isEditable()) {
            if (const auto text = in.text(name)) combo->setCurrentText(FromUtf8(*text));
        } else {
            int index = in.integer(name).value_or(0);
            if (index == -1) index = 0;
            if (index >= 0 && index < combo->count()) combo->setCurrentIndex(index);
        }
    } else if (auto* check = qobject_cast<QCheckBox*>(widget)) {
        if (const auto value = in.flag(name)) check->setChecked(*value);
    } else if (auto* radio = qobject_cast<QRadioButton*>(widget)) {
        if (!radio->property(kUnstoredRadioProperty).toBool())
            if (const auto value = in.flag(name)) radio->setChecked(*value);
    } else if (qobject_cast<QToolButton*>(widget)) {
        // The tooltip is written for the record only.
    } else if (auto* slider = qobject_cast<QSlider*>(widget)) {
        if (const auto value = in.integer(name)) slider->setValue(*value);
    } else if (auto* colours = qobject_cast<QColorDialog*>(widget)) {
        if (const auto value = in.integer(name)) colours->setCurrentColor(ColourFromValue(*value));
    } else if (auto* splitter = qobject_cast<QSplitter*>(widget)) {
        if (const auto value = in.integer(name)) RestoreSplit(splitter, *value);
    } else if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
        if (options.restorePages) {
            const int index = in.integer(name).value_or(0);
            if (index >= 0 && index < tabs->count()) tabs->setCurrentIndex(index);
        }
    } else if (auto* menu = qobject_cast<QMenu*>(widget)) {
        for (QAction* action : menu->actions())
            if (!action->isSeparator() && !action->objectName().isEmpty())
                if (const auto value = in.flag(name + QLatin1Char('_') + action->objectName()))
                    action->setChecked(*value);
    } else if (HasZoom(widget)) {
        ClearView(widget);
        if (const auto zoom = in.number(name)) widget->setProperty("zoom", *zoom);
    }
}

// The window's frame: its margins around the client area as the window system reports
// them; null until the window is framed.
QMargins FrameMargins(const QWidget* window) {
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    return {client.left() - frame.left(), client.top() - frame.top(),
            frame.right() - client.right(), frame.bottom() - client.bottom()};
}

void PlaceOverWorkArea(QWidget* window, const QRect& workArea) {
    const QMargins frame = FrameMargins(window);
    // The frame's corner on the area's corner; the client area is what the frame leaves.
    window->move(workArea.topLeft());
    window->resize(workArea.width() - frame.left() - frame.right(),
                   workArea.height() - frame.top() - frame.bottom());
}

constexpr char kFrameWatchProperty[] = "frameWatch";

// Places the window over the work area again once the window system has framed it, so that
// the frame found then fits as well. Goes once the frame is known, or after a few seconds.
class FrameWatch : public QObject {
public:
    FrameWatch(QWidget* window, const QRect& workArea)
        : QObject(window), window_(window), workArea_(workArea) {
        window->setProperty(kFrameWatchProperty, true);
        window->installEventFilter(this);
        QTimer::singleShot(kPatienceMs, this, [this] { deleteLater(); });
    }
    ~FrameWatch() override {
        if (window_) window_->setProperty(kFrameWatchProperty, QVariant());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
             event->type() == QEvent::Show)) {
            const QMargins frame = FrameMargins(window_);
            if (!frame.isNull()) {
                window_->removeEventFilter(this);
                if (!workArea_.contains(window_->frameGeometry()) && !window_->isMaximized() &&
                    !window_->isFullScreen())
                    // Posted: the window system is in the middle of telling us where it put us.
                    QTimer::singleShot(0, window_, [window = window_.data(), area = workArea_] {
                        PlaceOverWorkArea(window, area);
                        // The panes took the change in size; the bars the user has not
                        // moved go back to where they were restored.
                        if (QLayout* layout = window->layout()) layout->activate();
                        for (QSplitter* splitter : window->findChildren<QSplitter*>()) {
                            const QVariant restored = splitter->property(kRestoredSplitProperty);
                            if (restored.isValid()) PlaceSplit(splitter, restored.toInt());
                        }
                    });
                deleteLater();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static constexpr int kPatienceMs = 5000;
    QPointer<QWidget> window_;
    QRect workArea_;
};

void LoadSection(const CSimpleIniA& ini, QWidget* form, const LoadFormOptions& options, bool top) {
    const QVariant tag = form->property(kTagProperty);
    if (top && options.fillWorkArea && !(tag.isValid() && tag.toInt() == options.skipTag)) {
        QRect area = options.workArea;
        if (area.isNull())
            if (const QScreen* screen = QGuiApplication::primaryScreen())
                area = screen->availableGeometry();
        if (!area.isNull()) FillWorkArea(form, area);
    }
    QCoreApplication::processEvents();
    const Reader in(ini, form->objectName());
    Walk(form, [&](QWidget* widget, bool subForm) {
        if (Skipped(widget, options.skipTag)) return;
        if (subForm)
            LoadSection(ini, widget, options, false);
        else
            LoadControl(in, widget, options);
    });
    for (const StoredColour& colour : options.colours)
        if (colour.colour)
            if (const auto value = in.integer(colour.name))
                *colour.colour = ColourFromValue(*value);
}

}  // namespace

void FillWorkArea(QWidget* form, const QRect& workArea) {
    if (form->isMinimized() || form->isMaximized()) {
        form->showNormal();
        // The window system puts the normal bounds back on its own time; let it, so that
        // they do not land over ours.
        QCoreApplication::processEvents();
    }
    PlaceOverWorkArea(form, workArea);
    if (FrameMargins(form).isNull() && !form->property(kFrameWatchProperty).toBool())
        new FrameWatch(form, workArea);
}

void SaveFormState(QWidget* form, const std::string& iniPath, int skipTag,
                   const std::vector<StoredColour>& colours) {
    QCoreApplication::processEvents();
    IniFile file(iniPath);
    SaveSection(file.ini, form, skipTag, colours);
    std::string content;
    if (file.ini.Save(content, false) < 0) throw Error("Unable to write to " + iniPath);
    // Lines end in CR LF, as the settings file always has.
    std::string crlf;
    crlf.reserve(content.size() + content.size() / 16);
    for (const char c : content) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    WriteFile(iniPath, crlf);
    QCoreApplication::processEvents();
}

void LoadFormState(QWidget* form, const std::string& iniPath, const LoadFormOptions& options) {
    const IniFile file(iniPath);
    LoadSection(file.ini, form, options, true);
}

}  // namespace sliceva
