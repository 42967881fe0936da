// Program entry of the demo: common controls and icons, the launcher, the
// loading dialog, the configuration text and the run.
#include <windows.h>
#include <commctrl.h>

#include <exception>
#include <string>
#include <vector>

#include "app/dialogs_win32.h"
#include "app/end_mark.h"
#include "app/launch/launcher_choices.h"
#include "app/launch/loading.h"
#include "app/program.h"
#include "app/resource_ids.h"
#include "app/viewer_platform.h"
#include "util/current_directory.h"
#include "util/log.h"
#include "util/platform.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  Util::Platform::endProcessOnFault("the main thread");
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  if (!InitCommonControlsEx(&controls)) {
    MessageBoxA(GetDesktopWindow(), "Failed to init common controls, Demo will now exit", App::kProgramTitle,
                MB_OK | MB_ICONWARNING);
    ExitProcess(static_cast<UINT>(-1));
  }
  App::loadIcons(instance);
  Util::log("Start directory = %s", Util::getCurrentDirectory().c_str());

  Program::createViewer(win32ViewerPlatform(), App::g_smallIcon, App::g_bigIcon);

  if (DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_LAUNCHER), GetDesktopWindow(), App::launcherDialogProc, 0) ==
      IDOK) {
    try {
      App::TMemoryFileSink sink = &Program::addMemoryFile;
      if (DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_LOADING), GetDesktopWindow(), App::loadingDialogProc,
                          reinterpret_cast<LPARAM>(&sink)) == IDOK) {
        Program::runShow(instance, App::buildConfigText(App::g_launcherChoices));
      }
    } catch (const std::exception& e) {
      MessageBoxA(nullptr, e.what(), "Demo error", MB_OK | MB_ICONWARNING);
    }
  }
  Program::deleteViewer();
  char mark[App::kEndMarkMaxLength + 1] = {};
  const DWORD length = GetEnvironmentVariableA(App::kEndMarkVariable, mark, sizeof(mark));
  if (length > 0 && length < sizeof(mark)) Util::log("%s%s", App::kEndMarkLine, mark);
  return 0;
}
