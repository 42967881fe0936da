#include "app/launch/launcher_choices.h"

#include <cstdio>

namespace App {

const char* const kProgramTitle = "Morvane by Falkentrop (2007)";

const char* const kAspectNames[ASPECT_COUNT] = {"Auto", "4/3", "16/9", "16/10", "15/10"};

TLauncherChoices g_launcherChoices;

namespace {

// The aspect line of each choice; Auto lets Lua divide the two sizes set
// just before it.
const char* const kAspectLines[ASPECT_COUNT] = {"aspectRatio = fullScreenWidth / fullScreenHeight\n",
                                                "aspectRatio = 4 / 3\n", "aspectRatio = 16 / 9\n",
                                                "aspectRatio = 16 / 10\n", "aspectRatio = 15 / 10\n"};
static_assert(sizeof(kAspectLines) / sizeof(kAspectLines[0]) == ASPECT_COUNT, "one line per aspect choice");

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string buildConfigText(const TLauncherChoices& c) {
  char buffer[512];
  std::snprintf(buffer, sizeof(buffer),
                "windowWidth = 800\n"
                "windowHeight = 600\n"
                "multiSampleCount = %u\n"
                "fullScreenWidth = %u\n"
                "fullScreenHeight = %u\n"
                "fullscreen = %s\n"
                "musicOn = %s\n"
                "soundEnabled = %s\n"
                "writeShaderCache = false\n",
                c.multiSampleCount, c.screenWidth, c.screenHeight, boolText(c.fullscreen), boolText(c.music),
                boolText(c.music));
  std::string text = buffer;
  if (c.aspectChoice >= 0 && c.aspectChoice < ASPECT_COUNT) text += kAspectLines[c.aspectChoice];
  text += "PixelShaderModel=\"2_0\"\n";
  return text;
}

uint32_t keepOrLowerMultisample(const std::vector<uint32_t>& types, uint32_t current) {
  for (auto it = types.rbegin(); it != types.rend(); ++it)
    if (*it <= current) return *it;
  return current;
}

std::string multisampleName(uint32_t count) {
  if (count == 0) return "None";
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%u samples", count);
  return buffer;
}

bool parseResolution(const std::string& text, uint32_t& width, uint32_t& height) {
  unsigned w = 0, h = 0;
  if (std::sscanf(text.c_str(), "%u x %u", &w, &h) != 2) return false;
  width = w;
  height = h;
  return true;
}

}  // namespace App
