// Program entry of the demo: common controls and icons, the launcher, the
// loading dialog, the configuration text and the run. The program ends with
// 0, or with App::kStartFailedExitCode when its start failed.
#include <windows.h>
#include <commctrl.h>

#include "app/dialogs_win32.h"
#include "app/end_mark.h"
#include "app/launch/launcher_choices.h"
#include "app/launch/loading.h"
#include "app/program.h"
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
    ExitProcess(static_cast<UINT>(App::kStartFailedExitCode));
  }
  App::loadIcons(instance);
  Util::log("Start directory = %s", Util::getCurrentDirectory().c_str());

  Program::createViewer(win32ViewerPlatform(), App::g_smallIcon, App::g_bigIcon);

  const App::TMemoryFileSink sink = &Program::addMemoryFile;
  const int exitCode = App::runStartDialogs(instance, App::kLauncherDialog, App::kLoadingDialog, sink, [&] {
    Program::runShow(instance, App::buildConfigText(App::g_launcherChoices));
  });
  Program::deleteViewer();
  char mark[App::kEndMarkMaxLength + 1] = {};
  const DWORD length = GetEnvironmentVariableA(App::kEndMarkVariable, mark, sizeof(mark));
  if (length > 0 && length < sizeof(mark)) Util::log("%s%s", App::kEndMarkLine, mark);
  return exitCode;
}
