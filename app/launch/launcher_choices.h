// What the launcher dialog lets the user choose, and the configuration chunk
// the program entry builds from it. Plain C++: the dialogs fill it, the native
// tests check it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace App {

// The program's title: caption of its own message boxes and of the window.
extern const char* const kProgramTitle;

// The aspect ratio combo box's lines, in order (index = aspectChoice).
enum EAspectChoice : int32_t { ASPECT_AUTO, ASPECT_4_3, ASPECT_16_9, ASPECT_16_10, ASPECT_15_10, ASPECT_COUNT };
extern const char* const kAspectNames[ASPECT_COUNT];

struct TLauncherChoices {
  int32_t aspectChoice = ASPECT_AUTO;
  bool fullscreen = false;
  bool music = true;
  uint32_t screenWidth = 1024;
  uint32_t screenHeight = 768;
  uint32_t multiSampleCount = 0;
  // The counts listed in the Multisampling combo box, in its order.
  std::vector<uint32_t> multiSampleTypes;
};

// The launcher's choices, written by the dialog, read by the program entry.
extern TLauncherChoices g_launcherChoices;

// The configuration chunk (Lua assignments, one per line) for the choices.
// An aspectChoice outside the list writes no aspect line.
std::string buildConfigText(const TLauncherChoices& choices);

// The count the Multisampling box selects after a refill: the last listed
// count not greater than current (searching from the end); current when the
// list is empty or every count is greater.
uint32_t keepOrLowerMultisample(const std::vector<uint32_t>& types, uint32_t current);

// The combo box's text of one count: "None" for 0, else "%u samples".
std::string multisampleName(uint32_t count);

// Reads "%u x %u" (a resolution list line); false when it does not match.
bool parseResolution(const std::string& text, uint32_t& width, uint32_t& height);

}  // namespace App
