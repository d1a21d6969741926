#pragma once
// The names under which the settings file keeps the windows' options: a section per window,
// a key per control. They are the objectNames of the windows and controls (the names of the
// window's design), so a control is stored under its key simply by carrying the name; the
// file of an earlier run must keep loading, so none of these may change.
namespace sliceva::settings_keys {

// Sections.
inline constexpr char kMainWindow[] = "Form1";
inline constexpr char kProgressWindow[] = "f_twprogress";

// The bounds of a window, in its section.
inline constexpr char kLeft[] = "left";
inline constexpr char kTop[] = "top";
inline constexpr char kWidth[] = "width";
inline constexpr char kHeight[] = "height";

// The option bar.
inline constexpr char kSplitModeTabs[] = "PageControl1";
inline constexpr char kColumnsEdit[] = "SpinEdit1";
inline constexpr char kRowsEdit[] = "SpinEdit2";
inline constexpr char kLineWidthEdit[] = "SpinEdit3";
inline constexpr char kTileWidthEdit[] = "SpinEdit4";
inline constexpr char kTileHeightEdit[] = "SpinEdit5";
inline constexpr char kAddressPrefixEdit[] = "Edit1";
inline constexpr char kOutputFormatCombo[] = "ComboBox1";
inline constexpr char kWriteHtmlCheck[] = "RzCheckBox1";
inline constexpr char kLoadTilesCheck[] = "RzCheckBox2";
inline constexpr char kAboutButton[] = "SpeedButton3";
inline constexpr char kExitButton[] = "SpeedButton1";
// The grid line colour, kept under its colour dialog's name.
inline constexpr char kLineColour[] = "ColorDialog1";

// The main pages and the single-split page.
inline constexpr char kMainPages[] = "PageControl2";
inline constexpr char kOpenButton[] = "SpeedButton5";
inline constexpr char kSplitButton[] = "bdo";
inline constexpr char kSaveGriddedButton[] = "bdo1";
inline constexpr char kViewSplitter[] = "RzSplitter1";
inline constexpr char kSourceView[] = "ImageEnView1";
// The pop-up menus; each item is kept as "<menu>_<item>".
inline constexpr char kViewMenu[] = "PopupMenu1";
inline constexpr char kFitPageItem[] = "s1";
inline constexpr char kFitWidthItem[] = "N1";
inline constexpr char kFitHeightItem[] = "N2";
inline constexpr char kActualSizeItem[] = "N3";
inline constexpr char kResultMenu[] = "PopupMenu2";
inline constexpr char kShowInFolderItem[] = "N5";
inline constexpr char kOpenTileItem[] = "N6";

// The batch page.
inline constexpr char kMirrorLeftRightCheck[] = "RzCheckBox3";
inline constexpr char kMirrorTopBottomCheck[] = "RzCheckBox4";
inline constexpr char kSplitTypesGroup[] = "RzCheckGroup1";
inline constexpr char kMirrorLeftRightTypesGroup[] = "RzCheckGroup2";
inline constexpr char kMirrorTopBottomTypesGroup[] = "RzCheckGroup3";
inline constexpr char kSplitTagsEdit[] = "Edit2";
inline constexpr char kMirrorLeftRightTagsEdit[] = "Edit3";
inline constexpr char kMirrorTopBottomTagsEdit[] = "Edit4";
inline constexpr char kInputDirEdit[] = "e_input";
inline constexpr char kOutputDirEdit[] = "e_output";
inline constexpr char kOtherFilesGroup[] = "RadioGroup1";
inline constexpr char kCopyEmptyDirsCheck[] = "RzCheckBox5";
inline constexpr char kBatchSplitButton[] = "SpeedButton2";
inline constexpr char kBatchGridButton[] = "SpeedButton4";
inline constexpr char kMirrorView[] = "iv";

}  // namespace sliceva::settings_keys
