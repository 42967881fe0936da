// The program entry's dialogs: the launcher (dialog 129), the loading dialog
// (131) with its thread, the sequence of the two before the run, and the
// window region made from the launcher's picture. Platform world only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "app/launch/loading.h"

namespace App {

// The module whose resources the dialogs use and the two icons they show;
// loadIcons fills the icons from resources 107 and 108.
extern HINSTANCE g_instance;
extern HICON g_bigIcon;
extern HICON g_smallIcon;
void loadIcons(HINSTANCE instance);

// Shows a warning box under the program title (owner may be null). Tests put
// their own recorder in (null: the message box again).
using TWarningSink = void (*)(HWND owner, const std::string& text);
void showWarning(HWND owner, const std::string& text);
void setWarningSink(TWarningSink sink);

// The result the last dialog of this module ended with (EndDialog's code),
// kept for modeless use, where no call returns it.
INT_PTR lastDialogResult();
// EndDialog that keeps the result for lastDialogResult.
void endDialogWith(HWND dialog, INT_PTR result);

INT_PTR CALLBACK launcherDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
void fillMultisampleList(HWND dialog);

// The loading dialog's lparam (WM_INITDIALOG) is a TMemoryFileSink* that the
// loading thread hands every decoded file to; it must outlive the thread.
INT_PTR CALLBACK loadingDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// A dialog of the program's start: its name in the log, its resource and its
// procedure. The program's own two are kLauncherDialog and kLoadingDialog.
struct TStartDialog {
  const char* name;
  int templateId;
  DLGPROC proc;
};
extern const TStartDialog kLauncherDialog;
extern const TStartDialog kLoadingDialog;

// The exit code of a start that failed (the common controls, a dialog the
// system could not show). A person who ends the start (Quit, X, a loading
// that failed and said why in its box) ends the program with 0.
const int kStartFailedExitCode = -1;

// Shows launcher modally (owner: the desktop window); after Go ! loading
// with the sink as its lparam; after that run. A standard exception from the
// loading or the run shows its text in a "Demo error" box. A dialog the
// system cannot show (no display, no such resource) is logged as "*** Start
// failed: NAME could not be shown: " and the system's error (systemErrorText)
// and the result is kStartFailedExitCode; otherwise 0.
int runStartDialogs(HINSTANCE instance, const TStartDialog& launcher, const TStartDialog& loading,
                    const TMemoryFileSink& sink, const std::function<void()>& run);

// The window region of the opaque part (alpha >= threshold) of bitmap
// resource id, in picture coordinates; false and no region unless the
// picture is a 32-bit DIB.
bool createRegionFromBitmap(int id, HRGN& region, BYTE threshold);
// The same for a DIB section.
bool createRegionFromDib(HBITMAP bitmap, HRGN& region, BYTE threshold);

}  // namespace App
