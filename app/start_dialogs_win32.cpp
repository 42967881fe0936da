// The program's start before the run: the launcher, then the loading dialog.
// The dialogs end only with IDOK or IDCANCEL, so any other result of
// DialogBoxParam (0 for a bad owner, -1 for any other failure) means the
// system could not show the dialog, which the person never saw: a failure,
// not their Cancel.
#include <windows.h>

#include <exception>

#include "app/dialogs_win32.h"
#include "app/resource_ids.h"
#include "app/system_error_text_win32.h"
#include "util/log.h"

namespace App {

const TStartDialog kLauncherDialog = {"the launcher", IDD_LAUNCHER, launcherDialogProc};
const TStartDialog kLoadingDialog = {"the loading dialog", IDD_LOADING, loadingDialogProc};

namespace {

enum class EDialogEnd { ok, cancelled, notShown };

EDialogEnd showStartDialog(HINSTANCE instance, const TStartDialog& dialog, LPARAM lparam) {
  SetLastError(0);
  const INT_PTR result =
      DialogBoxParamA(instance, MAKEINTRESOURCEA(dialog.templateId), GetDesktopWindow(), dialog.proc, lparam);
  if (result == IDOK) return EDialogEnd::ok;
  if (result == IDCANCEL) return EDialogEnd::cancelled;
  const DWORD error = GetLastError();
  Util::log("*** Start failed: %s could not be shown: %s", dialog.name, systemErrorText(error, dialog.name).c_str());
  return EDialogEnd::notShown;
}

}  // namespace

int runStartDialogs(HINSTANCE instance, const TStartDialog& launcher, const TStartDialog& loading,
                    const TMemoryFileSink& sink, const std::function<void()>& run) {
  const EDialogEnd launcherEnd = showStartDialog(instance, launcher, 0);
  if (launcherEnd != EDialogEnd::ok) return launcherEnd == EDialogEnd::notShown ? kStartFailedExitCode : 0;
  try {
    const EDialogEnd loadingEnd = showStartDialog(instance, loading, reinterpret_cast<LPARAM>(&sink));
    if (loadingEnd != EDialogEnd::ok) return loadingEnd == EDialogEnd::notShown ? kStartFailedExitCode : 0;
    run();
  } catch (const std::exception& e) {
    MessageBoxA(nullptr, e.what(), "Demo error", MB_OK | MB_ICONWARNING);
  }
  return 0;
}

}  // namespace App
