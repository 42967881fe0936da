// An object linking one A to one B, threaded on two intrusive lists: the list
// of A's links and the list of B's links. Each list is doubly linked through
// the address of the pointer that refers to the link (the list head or the
// previous link's next field), so a link leaves either list in constant time
// without knowing the list's owner. D is the concrete link class.
#pragma once

namespace Util {

template <class A, class B, class D>
class CBinaryRelation {
 public:
  CBinaryRelation() = default;
  CBinaryRelation(const CBinaryRelation&) = delete;
  CBinaryRelation& operator=(const CBinaryRelation&) = delete;
  // Leaves both lists.
  virtual ~CBinaryRelation() { unlink(); }

  A* getFirst() const { return m_first; }
  B* getSecond() const { return m_second; }
  // The next link of the same A, or of the same B.
  D* getNextOfFirst() const { return m_nextOfFirst; }
  D* getNextOfSecond() const { return m_nextOfSecond; }
  bool isLinked() const { return m_prevOfFirst != nullptr; }

  // Records both ends and pushes the link at the head of both lists (leaving
  // the lists it was on before).
  void link(A* first, B* second, D*& firstHead, D*& secondHead) {
    unlink();
    m_first = first;
    m_second = second;
    push(firstHead, m_nextOfFirst, m_prevOfFirst, &CBinaryRelation::m_prevOfFirst);
    push(secondHead, m_nextOfSecond, m_prevOfSecond, &CBinaryRelation::m_prevOfSecond);
  }

  // Takes the link off both lists; the ends stay recorded.
  void unlink() {
    pop(m_nextOfFirst, m_prevOfFirst, &CBinaryRelation::m_prevOfFirst);
    pop(m_nextOfSecond, m_prevOfSecond, &CBinaryRelation::m_prevOfSecond);
  }

 private:
  typedef D** CBinaryRelation::*TPrevField;

  void push(D*& head, D*& next, D**& prev, TPrevField prevField) {
    next = head;
    if (head) static_cast<CBinaryRelation*>(head)->*prevField = &next;
    head = static_cast<D*>(this);
    prev = &head;
  }
  void pop(D*& next, D**& prev, TPrevField prevField) {
    if (!prev) return;
    *prev = next;
    if (next) static_cast<CBinaryRelation*>(next)->*prevField = prev;
    next = nullptr;
    prev = nullptr;
  }

  A* m_first = nullptr;
  B* m_second = nullptr;
  D* m_nextOfSecond = nullptr;
  D** m_prevOfSecond = nullptr;
  D* m_nextOfFirst = nullptr;
  D** m_prevOfFirst = nullptr;
};

}  // namespace Util
