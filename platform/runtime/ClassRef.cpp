/*
 * Keeps a process-wide registry that maps class names and C++ type indexes to shared ClassRef
 * entries, all under one mutex. registerClass fills both maps, and classFromString and
 * classForType read them. classOf resolves an object's dynamic type in three steps: it looks for a
 * registered type, then for an earlier cached answer, and otherwise picks the deepest registered
 * class whose isInstance accepts the object, caching that result too. Superclass chains are
 * followed through classForType on each class's stored base type, and every walk stops after
 * MaxDepth steps. Action lookups walk the same chain and run the first class that holds the name.
 */
#include "platform/runtime/ClassRef.h"

#include <map>
#include <stdexcept>
#include <unordered_map>

#include "platform/foundation/Mutex.h"

namespace platform {

namespace {

// Caps every superclass walk, so a chain that loops back on itself still ends.
constexpr int MaxDepth = MaxClassDepth;

struct Registry {
  // Room for every class the program registers as it starts: no table is made again on the way.
  Registry() { byType.reserve(256); }
  platform::Mutex mutex;
  // std::less<> lets find take a string_view without building a std::string.
  std::map<std::string, ClassPtr, std::less<>> byName GUARDED_BY(mutex);
  std::unordered_map<std::type_index, ClassPtr> byType GUARDED_BY(mutex);
  // Dynamic types met by classOf, with the class found for them (nullptr: none).
  std::unordered_map<std::type_index, ClassPtr> dynamicTypes GUARDED_BY(mutex);
};

// A function-local static is built on first use, so registration from static initialisers in other
// files finds it ready.
Registry& registry() {
  static Registry r;
  return r;
}

// Counts superclass steps up to the root. A class whose base has no base of its own gets 1.
// classOf uses the count to rank matches.
int depthOf(const ClassRef& cls) {
  int depth = 0;
  for (ClassPtr c = cls.superclass(); c && depth < MaxDepth; c = c->superclass()) ++depth;
  return depth;
}

}  // namespace

ClassPtr registerClass(std::string name, std::type_index type, std::optional<std::type_index> baseType,
                       bool& created) {
  Registry& r = registry();
  platform::MutexLock lock(r.mutex);
  created = false;
  // One look-up a table: the type's place is taken at once, and given back if the name is refused.
  auto cls = std::make_shared<ClassRef>(name, type, baseType);
  auto [slot, fresh] = r.byType.try_emplace(type, cls);
  // For a type registered again, the existing entry is returned when the name matches, so repeated
  // registration is harmless and created stays false.
  if (!fresh) {
    if (slot->second->name() != name)
      throw std::logic_error("class registered twice under different names: " + slot->second->name() + ", " +
                             name);
    return slot->second;
  }
  auto named = r.byName.lower_bound(name);
  // An empty or already-taken name erases the type slot taken just above before throwing, so the
  // type can still be registered later.
  if (name.empty() || (named != r.byName.end() && named->first == name)) {
    r.byType.erase(slot);
    throw std::logic_error(name.empty() ? std::string("class registered without a name")
                                        : "class name registered twice: " + name);
  }
  // named is the lower bound, the exact position where name belongs, so the hint costs nothing.
  r.byName.emplace_hint(named, std::move(name), cls);
  // A new class can change the best match for an unregistered type, so every cached answer is
  // dropped.
  if (!r.dynamicTypes.empty()) r.dynamicTypes.clear();
  created = true;
  return cls;
}

ClassPtr classFromString(std::string_view name) {
  Registry& r = registry();
  platform::MutexLock lock(r.mutex);
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

ClassPtr classForType(std::type_index type) {
  Registry& r = registry();
  platform::MutexLock lock(r.mutex);
  auto it = r.byType.find(type);
  return it == r.byType.end() ? nullptr : it->second;
}

ClassPtr classOf(const Object& object) {
  std::type_index type(typeid(object));
  std::vector<ClassPtr> all;
  {
    Registry& r = registry();
    platform::MutexLock lock(r.mutex);
    if (auto it = r.byType.find(type); it != r.byType.end()) return it->second;
    if (auto it = r.dynamicTypes.find(type); it != r.dynamicTypes.end()) return it->second;
    for (auto& [name, cls] : r.byName) all.push_back(cls);
  }
  // An unregistered type: the deepest registered class it belongs to.
  ClassPtr best;
  // Starts at -1 so that a root class, at depth 0, still beats having no match.
  int bestDepth = -1;
  for (const ClassPtr& cls : all) {
    if (!cls->isInstance(object)) continue;
    int depth = depthOf(*cls);
    // The test is strictly greater, so among matches of equal depth the first in name order wins.
    if (depth > bestDepth) {
      best = cls;
      bestDepth = depth;
    }
  }
  Registry& r = registry();
  platform::MutexLock lock(r.mutex);
  // The answer is stored even when best is nullptr, so the next call for this type returns at
  // once.
  r.dynamicTypes[type] = best;
  return best;
}

bool isKindOfClass(const Object& object, const ClassRef& cls) { return cls.isInstance(object); }

bool isKindOfClass(const Object& object, std::string_view className) {
  ClassPtr cls = classFromString(className);
  return cls && cls->isInstance(object);
}

bool respondsToAction(const Object& receiver, std::string_view name) {
  ClassPtr cls = classOf(receiver);
  return cls && cls->instancesRespondToAction(name);
}

ActionResult performAction(Object& receiver, std::string_view name, const Arguments& arguments) {
  ClassPtr cls = classOf(receiver);
  // A receiver with no class reports NotFound, the same as a missing action.
  if (!cls) return {ActionStatus::NotFound, {}};
  return cls->performAction(receiver, name, arguments);
}

ClassPtr ClassRef::superclass() const {
  // A class registered without a base type is a root.
  if (!baseType_) return nullptr;
  return classForType(*baseType_);
}

bool ClassRef::isSubclassOfClass(const ClassRef& other) const {
  // A class counts as its own subclass.
  if (this == &other) return true;
  int depth = 0;
  for (ClassPtr c = superclass(); c && depth < MaxDepth; c = c->superclass(), ++depth)
    if (c.get() == &other) return true;
  return false;
}

// Searches only this class's own tables, not its superclasses, and returns nullptr when none
// matches kind.
const void* ClassRef::ownTable(std::type_index kind) const {
  for (const auto& [k, table] : tables_)
    if (k == kind) return table.get();
  return nullptr;
}

bool ClassRef::respondsToClassAction(std::string_view name) const {
  const ClassRef* c = this;
  // hold keeps the current superclass alive while c points into it, since superclass hands back a
  // shared pointer.
  ClassPtr hold;
  for (int depth = 0; c && depth < MaxDepth; ++depth) {
    if (c->classActions_.contains(name)) return true;
    hold = c->superclass();
    c = hold.get();
  }
  return false;
}

ActionResult ClassRef::performClassAction(std::string_view name, const Arguments& arguments) const {
  const ClassRef* c = this;
  ClassPtr hold;
  for (int depth = 0; c && depth < MaxDepth; ++depth) {
    // The action may belong to an ancestor, but it receives *this, the class the call started
    // from.
    if (c->classActions_.contains(name)) return c->classActions_.perform(name, *this, arguments);
    hold = c->superclass();
    c = hold.get();
  }
  return {ActionStatus::NotFound, {}};
}

bool ClassRef::instancesRespondToAction(std::string_view name) const {
  const ClassRef* c = this;
  ClassPtr hold;
  for (int depth = 0; c && depth < MaxDepth; ++depth) {
    if (c->actions_.contains(name)) return true;
    hold = c->superclass();
    c = hold.get();
  }
  return false;
}

ActionResult ClassRef::performAction(Object& receiver, std::string_view name,
                                     const Arguments& arguments) const {
  const ClassRef* c = this;
  ClassPtr hold;
  for (int depth = 0; c && depth < MaxDepth; ++depth) {
    if (c->actions_.contains(name)) {
      // Both the starting class and the class that owns the action must accept the receiver.
      // Otherwise the result is WrongReceiver rather than NotFound.
      if (!isInstance(receiver) || !c->isInstance(receiver)) return {ActionStatus::WrongReceiver, {}};
      return c->actions_.perform(name, receiver, arguments);
    }
    hold = c->superclass();
    c = hold.get();
  }
  return {ActionStatus::NotFound, {}};
}

}  // namespace platform
