// A bench's scene viewer set up as the program sets up its own: the program's title and
// caption, the launcher's configuration for a window (or full screen) without music, and the packed show's
// files added from the working folder.
#pragma once

#include <string>
#include <vector>

#include "app/launch/launcher_choices.h"
#include "app/launch/loading.h"
#include "app/scene_viewer.h"

// Sets the viewer up and adds the show's files; App::g_loadError says why they could not be read.
inline void setUpAsProgram(CSceneViewer& viewer, bool fullscreen = false) {
  viewer.setTitle(App::kProgramTitle);
  viewer.setCaption(App::kProgramTitle);
  App::TLauncherChoices choices;
  choices.fullscreen = fullscreen;
  choices.music = false;
  viewer.setConfigText(App::buildConfigText(choices));
  App::resetLoading();
  App::loadPackedFile(App::kPackedFileName, [&viewer](const std::string& name, std::vector<unsigned char>& bytes) {
    viewer.addMemoryFile(name, bytes);
  });
}
