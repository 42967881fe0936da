#include "fxlib/read_session.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "fxlib/bindable.h"
#include "fxlib/located.h"
#include "fxlib/particle_system.h"

namespace FXLIB {

// Reads run on the one thread that handles particle systems.
struct CPSReadScope::CSession {
  CParticleSystem* rootSystem = nullptr;
  CParticleSystemProcess* rootProcess = nullptr;
  CPSLocatedBindable* rootBindable = nullptr;
  std::vector<CParticleSystem*> systems;
  std::vector<CParticleSystemProcess*> processes;
  std::vector<CPSLocatedBindable*> bindables;
};

namespace {
CPSReadScope::CSession* g_session = nullptr;
}

CPSReadScope::CPSReadScope(bool reading, CParticleSystem* root) {
  if (reading) open(root, nullptr, nullptr);
}
CPSReadScope::CPSReadScope(bool reading, CParticleSystemProcess* root) {
  if (reading) open(nullptr, root, nullptr);
}
CPSReadScope::CPSReadScope(bool reading, CPSLocatedBindable* root) {
  if (reading) open(nullptr, nullptr, root);
}

void CPSReadScope::open(CParticleSystem* system, CParticleSystemProcess* process, CPSLocatedBindable* bindable) {
  if (g_session) return;
  m_session = new CSession;
  m_session->rootSystem = system;
  m_session->rootProcess = process;
  m_session->rootBindable = bindable;
  g_session = m_session;
}

CPSReadScope::~CPSReadScope() {
  if (!m_session) return;
  g_session = nullptr;
  abort(*m_session);
  delete m_session;
}

void CPSReadScope::commit() {
  if (!m_session) return;
  g_session = nullptr;
  const char* fault = check(*m_session);
  CSession* session = m_session;
  m_session = nullptr;
  if (fault) {
    abort(*session);
    delete session;
    throw std::runtime_error(std::string("Inconsistent particle system data: ") + fault);
  }
  for (CPSLocatedBindable* b : session->bindables) b->fitElementsAfterRead();
  if (session->rootBindable) session->rootBindable->fitElementsAfterRead();
  delete session;
}

void CPSReadScope::recordCreated(CParticleSystem* system) {
  if (g_session) g_session->systems.push_back(system);
}
void CPSReadScope::recordCreated(CParticleSystemProcess* process) {
  if (g_session) g_session->processes.push_back(process);
}
void CPSReadScope::recordCreated(CPSLocatedBindable* bindable) {
  if (g_session) g_session->bindables.push_back(bindable);
}

namespace {
template <class T>
void erase(std::vector<T*>& list, T* object) {
  auto it = std::find(list.begin(), list.end(), object);
  if (it != list.end()) list.erase(it);
}
}  // namespace

void CPSReadScope::forget(CParticleSystem* system) {
  if (g_session) erase(g_session->systems, system);
}
void CPSReadScope::forget(CParticleSystemProcess* process) {
  if (g_session) erase(g_session->processes, process);
}
void CPSReadScope::forget(CPSLocatedBindable* bindable) {
  if (g_session) erase(g_session->bindables, bindable);
}

namespace {

uint32_t countOf(const std::vector<const CPSLocated*>& list, const CPSLocated* located) {
  return uint32_t(std::count(list.begin(), list.end(), located));
}

uint32_t observerCount(const CPSLocated& located, const CPSLocatedBindable* object) {
  uint32_t n = 0;
  for (uint32_t i = 0; i < located.getNbObservers(); ++i) n += located.getObserver(i) == object;
  return n;
}

bool linksAgree(const CPSLocatedBindable* object) {
  std::vector<const CPSLocated*> observed;
  object->listObserved(observed);
  for (const CPSLocated* located : observed)
    if (observerCount(*located, object) != countOf(observed, located)) return false;
  return true;
}

bool observersAgree(const CPSLocated& located) {
  std::vector<const CPSLocated*> observed;
  for (uint32_t i = 0; i < located.getNbObservers(); ++i) {
    const CPSLocatedBindable* observer = located.getObserver(i);
    if (!observer) return false;
    observed.clear();
    observer->listObserved(observed);
    if (countOf(observed, &located) != observerCount(located, observer)) return false;
  }
  return true;
}

}  // namespace

const char* CPSReadScope::checkObservers(const CSession& session) {
  const char* fault = "a located object and an object referring to it do not list each other";
  for (CPSLocatedBindable* b : session.bindables)
    if (!linksAgree(b)) return fault;
  if (session.rootBindable && !linksAgree(session.rootBindable)) return fault;
  for (CParticleSystemProcess* p : session.processes)
    if (p->isLocated() && !observersAgree(*static_cast<CPSLocated*>(p))) return fault;
  if (session.rootProcess && session.rootProcess->isLocated() &&
      !observersAgree(*static_cast<CPSLocated*>(session.rootProcess)))
    return fault;
  return nullptr;
}

const char* CPSReadScope::check(const CSession& session) {
  // Every created process and bound object sits in exactly one owning list
  // (holding twice is refused while the lists are read, and the holder checks
  // that the object names it as owner). The root may be unheld only when it
  // names no owner.
  for (CParticleSystemProcess* p : session.processes)
    if (!p->m_held) return "a located object is not in its system's list";
  for (CPSLocatedBindable* b : session.bindables)
    if (!b->m_held) return "a bound object is not in its located's list";
  if (session.rootProcess && session.rootProcess->m_owner && !session.rootProcess->m_held)
    return "a located object is not in its system's list";
  if (session.rootBindable && session.rootBindable->m_owner && !session.rootBindable->m_held)
    return "a bound object is not in its located's list";
  // Each link between a located and an object that refers to it (a target,
  // an emitted type) is listed on both sides equally often: a one-sided link
  // would outlive the object it names.
  if (const char* fault = checkObservers(session)) return fault;
  // A system created inside the read is the top of the root's chain of owners
  // (it then owns the root); nobody would hold any other.
  const CParticleSystem* top = nullptr;
  if (session.rootBindable && session.rootBindable->m_owner) top = session.rootBindable->m_owner->getOwner();
  if (session.rootProcess) top = session.rootProcess->m_owner;
  for (CParticleSystem* s : session.systems)
    if (s != top) return "a particle system is held by nobody";
  return nullptr;
}

void CPSReadScope::abort(CSession& session) {
  // Runs with no session active (the destructors' forget then does nothing).
  // Cut first, so that no destructor reaches an object deleted before it.
  for (CParticleSystem* s : session.systems) s->dropLinks();
  for (CParticleSystemProcess* p : session.processes) p->dropLinks();
  for (CPSLocatedBindable* b : session.bindables) b->dropLinks();
  if (session.rootSystem) session.rootSystem->dropLinks();
  if (session.rootProcess) session.rootProcess->dropLinks();
  if (session.rootBindable) session.rootBindable->dropLinks();
  for (CPSLocatedBindable* b : session.bindables) delete b;
  for (CParticleSystemProcess* p : session.processes) delete p;
  for (CParticleSystem* s : session.systems) delete s;
}

}  // namespace FXLIB
