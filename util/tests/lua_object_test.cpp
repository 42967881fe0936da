#include "util/lua_object.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "util/lua_checks.h"
#include "util/tests/lua_test_fixture.h"

using namespace Util;

namespace {

class LuaObjectTest : public LuaStateFixture {
 protected:
  void TearDown() override {
    LuaStateFixture::TearDown();
    EXPECT_EQ(lua.getTop(), 0);
  }

  // A handle on the value of a Lua expression.
  CLuaObject eval(const std::string& expression, const char* id = "v") {
    lua.runChunk("return " + expression, "eval");
    return CLuaObject(lua, id);
  }
  // Runs op and checks that it leaves the stack as it found it, whether it
  // returns or throws.
  void balanced(const std::function<void()>& op) {
    const int top = lua.getTop();
    try {
      op();
    } catch (...) {
      EXPECT_EQ(lua.getTop(), top);
      throw;
    }
    EXPECT_EQ(lua.getTop(), top);
  }
  template <class E>
  std::string errorOf(const std::function<void()>& op) {
    try {
      balanced(op);
    } catch (const E& e) {
      return e.what();
    }
    return "<no exception>";
  }
};

// An owner of an API that may die before the state.
struct COwner : CObsPtrTarget {
  int calls = 0;
};

// Counts a call on its owner; "gone" when the owner is.
int countOnOwner(CLuaState& s) {
  COwner* owner = static_cast<COwner*>(s.getUpvalueTarget(1));
  if (!owner) throw std::runtime_error("gone");
  ++owner->calls;
  return 0;
}

int returnUpvalueSum(CLuaState& s) {
  const int a = *static_cast<int*>(s.getUpvalueUserData(1));
  const int b = *static_cast<int*>(s.getUpvalueUserData(2));
  lua_pushinteger(s.getStatePointer(), a + b);
  return 1;
}

}  // namespace

TEST_F(LuaObjectTest, CopyAssignmentAndComparison) {
  std::unique_ptr<CLuaObject> first(new CLuaObject(eval("{x = 42}", "first")));
  CLuaObject copy(*first);
  EXPECT_EQ(copy.getId(), "first");
  EXPECT_TRUE(copy.equals(*first));
  first.reset();
  lua_gc(L(), LUA_GCCOLLECT, 0);
  // The copy keeps the table alive.
  balanced([&] { EXPECT_EQ(copy.get("x").toNumber(), 42); });

  CLuaObject other = eval("{x = 42}", "other");
  EXPECT_FALSE(other.equals(copy));  // another table
  CLuaObject assigned;
  EXPECT_FALSE(assigned.isValid());
  assigned = other;
  EXPECT_TRUE(assigned.equals(other));
  EXPECT_EQ(assigned.getId(), "other");
  assigned = assigned;
  EXPECT_TRUE(assigned.equals(other));
  // Equal values in different handles.
  EXPECT_TRUE(eval("'abc'").equals(eval("'ab' .. 'c'")));
  EXPECT_TRUE(eval("1").equals(eval("1.0")));
  // An "__eq" metamethod runs.
  lua.runChunk("local mt = {__eq = function() return true end} a = setmetatable({}, mt) b = setmetatable({}, mt)",
               "eq");
  EXPECT_TRUE(eval("a").equals(eval("b")));
  // Assigning from an empty handle empties this one.
  assigned = CLuaObject();
  EXPECT_FALSE(assigned.isValid());
  EXPECT_EQ(assigned.getId(), "");
  // Destroying the handles frees their registry entries.
  lua_gc(L(), LUA_GCCOLLECT, 0);
}

TEST_F(LuaObjectTest, TypeQueries) {
  struct TCase {
    const char* expression;
    const char* typeName;
    bool nil, number, string, function, table, userdata, boolean;
    double asNumber;
    const char* asText;
  };
  lua_pushlightuserdata(L(), this);
  lua_setglobal(L(), "light");
  const TCase cases[] = {
      {"nil", "nil", true, false, false, false, false, false, false, 0, ""},
      {"12", "number", false, true, true, false, false, false, true, 12, "12"},
      {"'12'", "string", false, true, true, false, false, false, true, 12, "12"},
      {"'x'", "string", false, false, true, false, false, false, true, 0, "x"},
      {"print", "function", false, false, false, true, false, false, true, 0, ""},
      {"{}", "table", false, false, false, false, true, false, true, 0, ""},
      {"light", "userdata", false, false, false, false, false, true, true, 0, ""},
      {"false", "boolean", false, false, false, false, false, false, false, 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.expression);
    const CLuaObject o = eval(c.expression);
    balanced([&] {
      EXPECT_STREQ(o.getTypeName(), c.typeName);
      EXPECT_EQ(o.isNil(), c.nil);
      EXPECT_EQ(o.isNumber(), c.number);
      EXPECT_EQ(o.isString(), c.string);
      EXPECT_EQ(o.isFunction(), c.function);
      EXPECT_EQ(o.isTable(), c.table);
      EXPECT_EQ(o.isUserdata(), c.userdata);
      EXPECT_EQ(o.toBoolean(), c.boolean);
      EXPECT_EQ(o.toNumber(), c.asNumber);
      EXPECT_EQ(o.toString(), c.asText);
      EXPECT_EQ(o.hasEnumeration(), c.table);
    });
  }
  // toString does not turn the held number into a string.
  const CLuaObject n = eval("5");
  EXPECT_EQ(n.toString(), "5");
  EXPECT_STREQ(n.getTypeName(), "number");
}

TEST_F(LuaObjectTest, ChildIds) {
  EXPECT_EQ(CLuaObject::makeChildId("", "foo"), "foo");
  EXPECT_EQ(CLuaObject::makeChildId("", "3"), "[3]");
  EXPECT_EQ(CLuaObject::makeChildId("a", "3"), "a[3]");
  EXPECT_EQ(CLuaObject::makeChildId("a", "b"), "a.b");
  EXPECT_EQ(CLuaObject::makeChildId("a", ""), "a.");
  const CLuaObject material = eval("{layers = {{name = 'base'}}}", "material");
  balanced([&] {
    const CLuaObject layer = material.get("layers").get(1);
    EXPECT_EQ(layer.getId(), "material.layers[1]");
    EXPECT_EQ(layer.get("name").toString(), "base");
    EXPECT_EQ(material.getChecked("layers").getChecked(1).getChecked("name").getId(), "material.layers[1].name");
  });
}

TEST_F(LuaObjectTest, GettersOnValuesWithoutEnumeration) {
  const CLuaObject number = eval("3", "n");
  balanced([&] {
    const CLuaObject child = number.get("k");
    EXPECT_TRUE(child.isNil());
    EXPECT_EQ(child.getId(), "");
  });
  EXPECT_EQ(errorOf<ELuaNotATable>([&] { number.getChecked("k"); }),
            "Can't get key 'k' in object 'n' because type is 'number', it is not a table.");
  // "__index" applies to tables; userdata need a "__next" to be indexed.
  lua.runChunk(
      "t = setmetatable({}, {__index = function(_, k) return k .. '!' end})\n"
      "u = setmetatable({}, {}) ",
      "idx");
  EXPECT_EQ(eval("t").get("a").toString(), "a!");
  lua_newuserdata(L(), 4);
  lua.runChunk("return {__next = next, __index = function() return 'field' end}", "mt");
  lua_setmetatable(L(), -2);
  const CLuaObject withNext(lua, "ud");
  EXPECT_TRUE(withNext.hasEnumeration());
  EXPECT_EQ(withNext.get("x").toString(), "field");
}

TEST_F(LuaObjectTest, SettersAndSubtables) {
  CLuaObject table = eval("{}", "t");
  balanced([&] {
    table.setBoolean("flag", true);
    EXPECT_TRUE(table.get("flag").toBoolean());
    table.setNil("flag");
    EXPECT_TRUE(table.get("flag").isNil());
    CLuaObject sub = table.createSubtable("sub");
    EXPECT_EQ(sub.getId(), "t.sub");
    EXPECT_TRUE(sub.isTable());
    sub.setBoolean("deep", false);
    EXPECT_TRUE(table.get("sub").get("deep").isNil() == false);
  });
  CLuaObject number = eval("1", "n");
  EXPECT_EQ(errorOf<ELuaNotATable>([&] { number.setNil("k"); }),
            "Trying to set a value 'nil' at key k on object 'n' of type number (not a table).");
  EXPECT_EQ(errorOf<ELuaNotATable>([&] { number.setBoolean("k", false); }),
            "Trying to set a value 'false' at key k on object 'n' of type number (not a table).");
  EXPECT_EQ(errorOf<ELuaNotATable>([&] { number.createSubtable("k"); }),
            "Trying to create a subtable 'k' on object 'n' of type number (not a table).");
  // setFunction consumes the upvalues the caller pushed, also when it fails.
  const int top = lua.getTop();
  lua_pushinteger(L(), 1);
  try {
    number.setFunction("k", &returnUpvalueSum, 1);
    ADD_FAILURE();
  } catch (const ELuaNotATable& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.find("Trying to set a function value '"), 0u) << message;
    EXPECT_NE(message.find("d' at key k on object 'n' of type number (not a table)."), std::string::npos);
  }
  EXPECT_EQ(lua.getTop(), top);
}

TEST_F(LuaObjectTest, RegisterApi) {
  int a = 2, b = 3;
  void* upvalues[] = {&a, &b};
  const CLuaObject::TApiEntry api[] = {{"sum", &returnUpvalueSum}, {"sum2", &returnUpvalueSum}};
  lua.runChunk("api = {keep = 1}", "api");
  CLuaObject table = lua.getGlobals().get("api");
  balanced([&] { table.registerApi(2, api, 2, upvalues, true); });
  lua.runChunk("assert(api.sum() == 5 and api.sum2() == 5)", "call");
  a = 10;
  lua.runChunk("assert(api.sum() == 13)", "call");
  balanced([&] { table.registerApi(1, api, 2, upvalues, false); });
  lua.runChunk("assert(api.sum == nil and api.sum2 ~= nil and api.keep == 1)", "removed");
  CLuaObject number = eval("1");
  EXPECT_EQ(errorOf<ELuaNotATable>([&] { number.registerApi(2, api, 2, upvalues, true); }),
            "Tried to register an api into an object that is not a table");
}

// An API registered with an owner observes it: a function the script kept
// past the owner's end (as a finalizer run when the state closes would call
// it) finds it gone.
TEST_F(LuaObjectTest, RegisterApiWithAnOwner) {
  const CLuaObject::TApiEntry api[] = {{"count", &countOnOwner}, {"count2", &countOnOwner}};
  lua.runChunk("api = {}", "api");
  CLuaObject table = lua.getGlobals().get("api");
  auto owner = std::make_unique<COwner>();
  balanced([&] { table.registerApi(2, api, owner.get(), true); });
  lua.runChunk("api.count() api.count2() kept = api.count", "call");
  EXPECT_EQ(owner->calls, 2);
  balanced([&] { table.registerApi(2, api, nullptr, false); });
  lua.runChunk("assert(api.count == nil and api.count2 == nil) kept()", "kept");
  EXPECT_EQ(owner->calls, 3);
  owner.reset();
  EXPECT_EQ(errorOf<ELuaParseError>([&] { lua.runChunk("kept()", "after"); }), "gone");
}

TEST_F(LuaObjectTest, Calls) {
  lua.runChunk(
      "function add(a, b) return a + b end\n"
      "function fail(x)\n error('failed with ' .. x)\nend\n"
      "obj = {n = 10}\n function obj:plus(x) return self.n + x end",
      "calls");
  CLuaObject add = lua.getGlobals().get("add");
  EXPECT_EQ(add.getId(), "add");
  lua_pushinteger(L(), 99);  // something below the call
  lua_pushinteger(L(), 2);
  lua_pushinteger(L(), 3);
  EXPECT_EQ(add.call(2, 1), 0);
  EXPECT_EQ(lua.getTop(), 2);
  EXPECT_EQ(lua_tointeger(L(), -1), 5);
  lua_pop(L(), 1);

  // A Lua error: the message with chunk name and line; the arguments are gone.
  CLuaObject fail = lua.getGlobals().get("fail");
  lua_pushstring(L(), "x");
  try {
    fail.call(1, 1);
    ADD_FAILURE();
  } catch (const ELuaException& e) {
    EXPECT_STREQ(e.what(), "[string \"calls\"]:3: failed with x");
  }
  EXPECT_EQ(lua.getTop(), 1);
  lua_pushstring(L(), "y");
  EXPECT_FALSE(fail.tryCall(1, 0));
  EXPECT_EQ(lua.getTop(), 1);

  // Not a function.
  CLuaObject text = eval("'str'", "s");
  lua_pushinteger(L(), 1);
  lua_pushinteger(L(), 2);
  EXPECT_FALSE(text.tryCall(2, 1));
  EXPECT_EQ(lua.getTop(), 1);
  lua_pushinteger(L(), 1);
  try {
    text.call(1, 1);
    ADD_FAILURE();
  } catch (const ELuaException& e) {
    EXPECT_STREQ(e.what(), "Calling a non function object (id = s, type = string)");
  }
  EXPECT_EQ(lua.getTop(), 1);

  // Methods get the object first.
  CLuaObject obj = lua.getGlobals().get("obj");
  lua_pushinteger(L(), 5);
  EXPECT_EQ(obj.callMethod("plus", 1, 1), 0);
  EXPECT_EQ(lua_tointeger(L(), -1), 15);
  lua_pop(L(), 1);
  lua_pushinteger(L(), 5);
  try {
    obj.callMethod("missing", 1, 1);
    ADD_FAILURE();
  } catch (const ELuaException& e) {
    EXPECT_STREQ(e.what(), "Calling a non function object (id = , type = nil)");
  }
  EXPECT_EQ(lua.getTop(), 1);
  lua_pushinteger(L(), 5);
  try {
    text.callMethod("plus", 1, 1);
    ADD_FAILURE();
  } catch (const ELuaException& e) {
    EXPECT_STREQ(e.what(), "Can't call method : object is not a table (id = s)");
  }
  EXPECT_EQ(lua.getTop(), 1);
  lua_settop(L(), 0);

  // A native that throws, called through a handle, comes back as the same text.
  lua.registerFunction("thrower", [](CLuaState&) -> int { throw std::runtime_error("native failure"); });
  CLuaObject thrower = lua.getGlobals().get("thrower");
  EXPECT_EQ(errorOf<ELuaException>([&] { thrower.call(0, 0); }), "native failure");
}

TEST_F(LuaObjectTest, Enumeration) {
  CLuaObject::CEnumerator it;
  eval("{}", "e").enumerate(it);
  EXPECT_FALSE(it.isValid());

  const CLuaObject one = eval("{x = 1}", "t");
  balanced([&] {
    CLuaObject::CEnumerator e(one);
    ASSERT_TRUE(e.isValid());
    EXPECT_EQ(e.key().toString(), "x");
    EXPECT_EQ(e.value().toNumber(), 1);
    EXPECT_EQ(e.value().getId(), "t.x");
    e.next();
    EXPECT_FALSE(e.isValid());
  });

  // Every entry once; the first value's id is its child id, the later ones
  // are always table.key.
  const CLuaObject array = eval("{10, 20, 30}", "a");
  double sum = 0;
  std::string ids;
  balanced([&] {
    CLuaObject::CEnumerator e;
    for (array.enumerate(e); e.isValid(); e.next()) {
      sum += e.value().toNumber();
      ids += e.value().getId() + " ";
    }
  });
  EXPECT_EQ(sum, 60);
  EXPECT_EQ(ids, "a[1] a.2 a.3 ");

  lua_newuserdata(L(), 4);
  lua_newtable(L());
  lua_setmetatable(L(), -2);
  const CLuaObject plain(lua, "ud");
  EXPECT_EQ(errorOf<ELuaNotATable>([&] { plain.enumerate(it); }),
            "Called CLuaObject::enumerate on an object that has no enumeration (not a table or no '__next' method "
            "in the metatable). Object is 'ud' with type 'userdata'");
  EXPECT_EQ(errorOf<ELuaNotATable>([&] { eval("5", "five").enumerate(it); }),
            "Called CLuaObject::enumerate on an object that has no enumeration (not a table or no '__next' method "
            "in the metatable). Object is 'five' with type 'number'");
}

TEST_F(LuaObjectTest, HandlesOutlivingTheirState) {
  std::unique_ptr<CLuaState> state(new CLuaState);
  state->runChunk("return {}", "t");
  CLuaObject handle(*state, "t");
  CLuaObject copy(handle);
  EXPECT_TRUE(handle.isValid());
  state->close();
  EXPECT_FALSE(handle.isValid());
  EXPECT_EQ(handle.getState(), nullptr);
  EXPECT_THROW(handle.isTable(), ELuaException);
  state.reset();
  EXPECT_FALSE(copy.isValid());
  EXPECT_EQ(copy.getState(), nullptr);
  CLuaObject copyOfDead(copy);
  EXPECT_FALSE(copyOfDead.isValid());
  EXPECT_THROW(copy.push(), ELuaException);
  handle.release();
  // Destruction touches no Lua.
}

TEST_F(LuaObjectTest, StateHandles) {
  EXPECT_EQ(lua.getGlobals().getId(), "");
  EXPECT_TRUE(lua.getGlobals().isTable());
  EXPECT_TRUE(lua.getRegistry().isTable());
  EXPECT_TRUE(lua.getGlobals().get("print").isFunction());
  EXPECT_EQ(lua.getGlobals().get("print").getId(), "print");
}

TEST_F(LuaObjectTest, MetamethodErrorsBecomeExceptions) {
  lua.runChunk(
      "local mt = {__index = function() error('no read') end, __newindex = function() error('no write') end,\n"
      "            __eq = function() error('no compare') end}\n"
      "a = setmetatable({}, mt) b = setmetatable({}, mt)",
      "mm");
  CLuaObject a = lua.getGlobals().get("a");
  const CLuaObject b = lua.getGlobals().get("b");
  EXPECT_NE(errorOf<ELuaException>([&] { a.get("x"); }).find("no read"), std::string::npos);
  EXPECT_NE(errorOf<ELuaException>([&] { a.setBoolean("x", true); }).find("no write"), std::string::npos);
  EXPECT_NE(errorOf<ELuaException>([&] { a.setNil("x"); }).find("no write"), std::string::npos);
  EXPECT_NE(errorOf<ELuaException>([&] { a.createSubtable("x"); }).find("no write"), std::string::npos);
  EXPECT_NE(errorOf<ELuaException>([&] { a.setFunction("x", &returnUpvalueSum, 0); }).find("no write"),
            std::string::npos);
  EXPECT_NE(errorOf<ELuaException>([&] { a.equals(b); }).find("no compare"), std::string::npos);
  a.push();
  EXPECT_NE(errorOf<ELuaException>([&] { readBooleanField(lua, "x", false); }).find("no read"), std::string::npos);
  lua_pop(L(), 1);
}
