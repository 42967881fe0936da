#include "fxlib/step_state.h"

#include "fxlib/located.h"

namespace FXLIB {

CPSStepState& stepState() {
  static CPSStepState state;
  return state;
}

void releaseCollisionRecords() {
  CPSStepState& state = stepState();
  for (CPSCollisionRecord* r = state.collisionList; r; r = r->next) r->dist = -1.0f;
  state.collisionList = nullptr;
  state.collisionOwner = nullptr;
}

CPSSpawnList& spawnListFor(uint32_t processIndex, const CPSLocated& located) {
  std::vector<CPSSpawnList>& lists = stepState().spawnLists;
  if (processIndex >= lists.size()) lists.resize(size_t(processIndex) + 1);
  CPSSpawnList& list = lists[processIndex];
  if (list.ownerSerial != located.getSerialNumber()) {
    list.records.clear();
    list.ownerSerial = located.getSerialNumber();
    list.maxCount = located.getMaxSize();
  }
  return list;
}

}  // namespace FXLIB
