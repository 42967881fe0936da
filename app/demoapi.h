// The natives of the Lua table `demoapi`, registered by the demo player with
// the player as their one upvalue (CDemoPlayer::fromUpvalue). Each checks its
// arguments, throws to report a refusal and returns its result count.
#pragma once

#include "util/lua_object.h"

// The table's functions in registration order (the music side adds its own,
// demo_player.h).
extern const CLuaObject::TApiEntry kDemoApi[];
extern const int kDemoApiCount;

namespace DemoApi {

// Timeline (demoapi_timeline.cpp).
int addEvent(Util::CLuaState& state);
int stopDemo(Util::CLuaState& state);

// Scenes (demoapi_scenes.cpp).
int loadScene(Util::CLuaState& state);
int setSkyScene(Util::CLuaState& state);
int setSceneFog(Util::CLuaState& state);
int fxSimStep(Util::CLuaState& state);
// demoapi_draw_scene.cpp
int drawScene(Util::CLuaState& state);
int preDrawScene(Util::CLuaState& state);

// Render targets and post-processing (demoapi_targets.cpp).
int supportRTFormat(Util::CLuaState& state);
int reserveScreenSizedRT(Util::CLuaState& state);
int reservePow2RT2D(Util::CLuaState& state);
int reservePow2RTCubic(Util::CLuaState& state);
int allocScreenSizedRT(Util::CLuaState& state);
int allocPow2RT2D(Util::CLuaState& state);
int freeRT(Util::CLuaState& state);
int isRTLost(Util::CLuaState& state);
int setRT(Util::CLuaState& state);
int getRT(Util::CLuaState& state);
int clearBuffers(Util::CLuaState& state);
int swapBuffers(Util::CLuaState& state);

// Bloom (demoapi_bloom.cpp).
int bloomFilter(Util::CLuaState& state);

}  // namespace DemoApi
