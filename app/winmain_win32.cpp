// Program entry of the demo: common controls and icons, the launcher, the
// loading dialog, the configuration text and the run.
#include <windows.h>
#include <commctrl.h>

#include <exception>
#include <string>
#include <vector>

#include "anim/track.h"
#include "app/dialogs_win32.h"
#include "app/launch/launcher_choices.h"
#include "app/launch/loading.h"
#include "app/resource_ids.h"
#include "util/current_directory.h"
#include "util/log.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  if (!InitCommonControlsEx(&controls)) {
    MessageBoxA(GetDesktopWindow(), "Failed to init common controls, Demo will now exit", App::kProgramTitle,
                MB_OK | MB_ICONWARNING);
    ExitProcess(static_cast<UINT>(-1));
  }
  App::loadIcons(instance);
  Util::log("Start directory = %s", Util::getCurrentDirectory().c_str());

  if (DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_LAUNCHER), GetDesktopWindow(), App::launcherDialogProc, 0) ==
      IDOK) {
    try {
      std::vector<std::string> names;
      App::TMemoryFileSink sink = [&](const std::string& name, std::vector<unsigned char>&) { names.push_back(name); };
      if (DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_LOADING), GetDesktopWindow(), App::loadingDialogProc,
                          reinterpret_cast<LPARAM>(&sink)) == IDOK) {
        Anim::registerTrackClasses();
        Util::log("%s", App::buildConfigText(App::g_launcherChoices).c_str());
      }
    } catch (const std::exception& e) {
      MessageBoxA(nullptr, e.what(), "Demo error", MB_OK | MB_ICONWARNING);
    }
  }
  return 0;
}
