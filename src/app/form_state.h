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
#include <QString>
#include <string>
#include <vector>

class QWidget;

namespace sliceva {

// Dynamic property holding a control's integer tag.
inline constexpr char kTagProperty[] = "tag";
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
    int skipTag = 1;
    // Restore the active page of tab widgets.
    bool restorePages = true;
    std::vector<StoredColour> colours;
};

// The settings file: beside the program (program name + ".ini") when the program's
// directory is writable, else in the user's configuration directory under "sliceva/".
std::string SettingsFilePath();
// The same choice for a given program directory, program file name (without extension)
// and configuration directory.
std::string SettingsFilePathFor(const std::string& appDir, const std::string& programName,
                                const std::string& configHome);

// Writes the values of every control of `form` (and of any window of ours it owns, in that
// window's own section). Values of other sections and keys in the file are kept. Raises
// Error naming the file when it cannot be written.
void SaveFormState(QWidget* form, const std::string& iniPath, int skipTag = 1,
                   const std::vector<StoredColour>& colours = {});

// Reads the values back. A missing file, section or key, or a value that does not parse,
// leaves the control as it is (combo boxes and tab widgets go to their first item).
void LoadFormState(QWidget* form, const std::string& iniPath, const LoadFormOptions& options = {});

}  // namespace sliceva
