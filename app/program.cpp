#include "app/program.h"

#include "anim/track.h"
#include "app/demo_player.h"
#include "app/launch/launcher_choices.h"
#include "app/music.h"
#include "app/scene_viewer.h"

namespace Program {

CSceneViewer* g_viewer = nullptr;

namespace {
// The show's script, run by the viewer.
const char* const kDemoScript = "demo1.demo";
}  // namespace

void createViewer(IViewerPlatform& platform, void* smallIcon, void* bigIcon) {
  setDemoMusic(&Music::demoMusic());
  g_viewer = new CSceneViewer(platform);
  g_viewer->setTitle(App::kProgramTitle);
  g_viewer->setCaption(App::kProgramTitle);
  g_viewer->setIcons(smallIcon, bigIcon);
}

void addMemoryFile(const std::string& name, std::vector<unsigned char>& bytes) { g_viewer->addMemoryFile(name, bytes); }

void runShow(void* instance, const std::string& configText) {
  Anim::registerTrackClasses();
  g_viewer->setConfigText(configText);
  g_viewer->run(instance, kDemoScript, false);
}

void deleteViewer() {
  delete g_viewer;
  g_viewer = nullptr;
}

}  // namespace Program
