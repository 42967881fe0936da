// The program entry's part after the dialogs, in plain C++ so that the entry
// (a platform file) never sees the engine's headers: the one scene viewer,
// the memory files the loading thread hands it, and the run.
#pragma once

#include <string>
#include <vector>

class CSceneViewer;
class IViewerPlatform;

namespace Program {

// The program's one viewer (null before createViewer and after deleteViewer).
extern CSceneViewer* g_viewer;

// Creates the viewer with the program title as title and caption, and its
// icons; installs the music functions.
void createViewer(IViewerPlatform& platform, void* smallIcon, void* bigIcon);
// The loading thread's sink: the entry's bytes move to the viewer.
void addMemoryFile(const std::string& name, std::vector<unsigned char>& bytes);
// Registers the animation track classes, gives the viewer the configuration
// text and runs "demo1.demo". Throws what the run throws.
void runShow(void* instance, const std::string& configText);
void deleteViewer();

}  // namespace Program
