// Program entry of the demo.
#include <windows.h>

#include "util/current_directory.h"
#include "util/log.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  Util::log("Start directory = %s", Util::getCurrentDirectory().c_str());
  Util::log("morvane_demo: nothing to show yet");
  return 0;
}
