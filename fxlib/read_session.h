// Reading a stored graph of particle systems, located objects and bound
// objects. Their stored forms refer to each other both by owning lists (a
// system's processes, a located's bound objects) and by plain references
// (owners, observers, targets), and an object is created where its identifier
// first occurs, which need not be the list that owns it. A read session
// records every such object created while the outermost read runs; when that
// read ends it checks that each created object is held by exactly one owning
// list whose owner it names. When the read fails or the graph is
// inconsistent, every link between the created objects is cut and all of them
// but the outermost object are deleted, so nothing leaks or is deleted twice;
// the outermost object stays with its caller, emptied of its links.
#pragma once

#include <vector>

namespace FXLIB {

class CParticleSystem;
class CParticleSystemProcess;
class CPSLocatedBindable;

class CPSReadScope {
 public:
  struct CSession;

  // Opened by every serial of these classes; while reading, the first one
  // opened is the outermost (its object is the root of the session). Writing
  // opens nothing.
  CPSReadScope(bool reading, CParticleSystem* root);
  CPSReadScope(bool reading, CParticleSystemProcess* root);
  CPSReadScope(bool reading, CPSLocatedBindable* root);
  // The outermost scope ends the session; when commit was not reached it cuts
  // and deletes what the read created.
  ~CPSReadScope();
  CPSReadScope(const CPSReadScope&) = delete;
  CPSReadScope& operator=(const CPSReadScope&) = delete;

  // The outermost scope checks the graph; inconsistency cuts and deletes what
  // the read created and throws std::runtime_error. A consistent graph has
  // every bound object read fit its per-element data to its owner.
  void commit();

  // Called by the constructors: records an object created during a session.
  static void recordCreated(CParticleSystem* system);
  static void recordCreated(CParticleSystemProcess* process);
  static void recordCreated(CPSLocatedBindable* bindable);
  // Called by the destructors: an object deleted during a session leaves it.
  static void forget(CParticleSystem* system);
  static void forget(CParticleSystemProcess* process);
  static void forget(CPSLocatedBindable* bindable);

 private:
  void open(CParticleSystem* system, CParticleSystemProcess* process, CPSLocatedBindable* bindable);
  static void abort(CSession& session);
  static const char* check(const CSession& session);
  static const char* checkObservers(const CSession& session);

  CSession* m_session = nullptr;  // set in the outermost scope only
};

}  // namespace FXLIB
