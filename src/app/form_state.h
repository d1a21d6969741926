#pragma once
// Keeps the values of a window's controls from one run to the next in the settings file:
// one section per window (its objectName), one key per control (its objectName), in the
// private-profile text format (key=value lines under [section] headers), UTF-8.
//
// Kinds of control and what is kept:
//   line edit, button edit, spin edit ...... its text
//   combo box .............................. its index (an editable one: its text)
//   check box, radio button ................ 1 or 0
//   check group ............................ the captions of the checked items, joined by ","
//   radio group ............................ the index of the chosen item
//   tab widget ............................. the index of the active page
//   splitter ............................... the size of its first pane
//   slider ................................. its position
//   colour dialog, StoredColour ............ the colour as 0x00BBGGRR, in decimal
//   widget with a "zoom" property .......... the zoom, up to 15 significant digits
//   tool button ............................ its tooltip (written only)
//   menu ................................... menu_item = 1 or 0, one per top-level action
//   the window ............................. left, top, width, height (written only)
// A control whose "tag" property equals the skip tag is passed over; so is a radio button
// marked with kUnstoredRadioProperty.
#include <QColor>
#include <QRect>
#include <QString>
#include <string>
#include <vector>

class QWidget;

namespace sliceva {

// Dynamic property holding a control's integer tag.
inline constexpr char kTagProperty[] = "tag";
// Tag 1 keeps a control's state out of the settings file. Tag 99 marks the controls that
// keep the native look; with the native style everywhere it only travels with them.
inline constexpr int kNotStoredTag = 1;
inline constexpr int kNativeLookTag = 99;
// Set to true on radio buttons whose choice is not kept: every start begins with the
// choice the window is built with.
inline constexpr char kUnstoredRadioProperty[] = "unstoredRadio";

// A colour the window keeps outside any widget (the grid line colour of its colour
// dialog), stored under `name` in the window's section.
struct StoredColour {
    QString name;
    QColor* colour = nullptr;
};

struct LoadFormOptions {
    // Lay the window over the primary screen's work area instead of restoring its bounds.
    bool fillWorkArea = true;
    int skipTag = kNotStoredTag;
    // Restore the active page of tab widgets.
    bool restorePages = true;
    std::vector<StoredColour> colours;
    // The work area to fill; when null, the primary screen's available geometry.
    QRect workArea;
};

// Lays the window, its frame and title bar included, over `workArea`, in its normal state
// (restored first when minimised or maximised); a minimum size larger than the area wins.
// Where the window system frames the window only after it is shown (or the window is not
// shown yet), the frame is not known: the window is placed again, once, as soon as it is.
void FillWorkArea(QWidget* window, const QRect& workArea);

// Splitters: the position a splitter was restored to is what is stored again, unless the
// user has moved the bar since. The panes follow window resizes (and the window system's
// late placing of the window), which must not creep into the stored position from one run
// to the next.
inline constexpr char kRestoredSplitProperty[] = "restoredSplit";

// Writes the values of every control of `form` (and of any window of ours it owns, in that
// window's own section). Values of other sections and keys in the file are kept. Raises
// Error naming the file when it cannot be written.
void SaveFormState(QWidget* form, const std::string& iniPath, int skipTag = 1,
                   const std::vector<StoredColour>& colours = {});

// Reads the values back. A missing file, section or key, or a value that does not parse,
// leaves the control as it is (combo boxes and tab widgets go to their first item).
void LoadFormState(QWidget* form, const std::string& iniPath, const LoadFormOptions& options = {});

}  // namespace sliceva
