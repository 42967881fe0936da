-- A show script in Lua 5.0 style: every 5.0 function the host gives back and
-- the implicit arg table of vararg functions, with the results Lua 5.0 gives.
-- The test sets DATA_DIR (this folder) first. The script returns the
-- failures, one per line (empty when all pass), and the number of checks.
local failures = ""
local checks = 0
local function check(label, got, expected)
  checks = checks + 1
  if got ~= expected then
    failures = failures .. label .. ": got " .. tostring(got) .. ", expected " .. tostring(expected) .. "\n"
  end
end

-- Vararg functions find their extra arguments in arg, with arg.n counting nils.
function sum(...)
  local total = 0
  for i = 1, arg.n do total = total + (arg[i] or 0) end
  return total, arg.n
end
local total, n = sum(1, 2, nil, 4)
check("sum", total, 7)
check("arg.n counts nils", n, 4)
local function fixedThenRest(first, ...) return first, arg.n, arg[1] end
local first, restCount, rest1 = fixedThenRest("a")
check("fixed parameter", first, "a")
check("no extra arguments", restCount, 0)
check("no first extra", rest1, nil)
first, restCount, rest1 = fixedThenRest("a", "b", "c")
check("two extra arguments", restCount, 2)
check("first extra", rest1, "b")
-- A nested function reads the outer arg as an upvalue.
function outer(...)
  local function inner() return arg[2] end
  return inner()
end
check("arg as an upvalue", outer("x", "y"), "y")
-- Methods and anonymous functions.
local account = {balance = 10}
function account:deposit(...)
  for i = 1, arg.n do self.balance = self.balance + arg[i] end
  return self.balance
end
check("method", account:deposit(1, 2, 3), 16)
local pack = function(...) return arg end
local packed = pack("p", "q")
check("anonymous", packed[2] .. packed.n, "q2")
-- Text that only looks like code is left alone.
local text = "function f(...) return arg end" -- function(...) arg end
check("string untouched", string.len(text), 30)
--[[ function g(...) return arg end ]]
local long = [==[function h(...) return arg end]==]
check("long string untouched", string.len(long), 30)
-- Blocks inside a vararg function do not end it early.
function blocks(...)
  local count = 0
  for i = 1, arg.n do
    if arg[i] then count = count + 1 elseif true then count = count + 0 end
    while false do end
    repeat local stop = true until stop
  end
  return count
end
check("blocks", blocks(1, nil, 3), 2)

-- unpack: t.n when it is a number, otherwise up to the first nil.
local function countArgs(...) return arg.n end
check("unpack to the first nil", countArgs(unpack({1, 2, nil, 4})), 2)
check("unpack honours n", countArgs(unpack({n = 3, 1, nil, 3})), 3)
local u1, u2, u3 = unpack({"a", "b", "c"})
check("unpack values", u1 .. u2 .. u3, "abc")
check("unpack of an empty table", countArgs(unpack({})), 0)

-- The collector: gcinfo and collectgarbage with a threshold.
local kb, threshold = gcinfo()
check("gcinfo count", type(kb) == "number" and kb > 0, true)
check("gcinfo threshold", threshold >= kb, true)
check("collectgarbage returns nothing", countArgs(collectgarbage()), 0)
collectgarbage(0)
local after, newThreshold = gcinfo()
check("threshold after a collection", newThreshold >= after, true)
collectgarbage(after + 100000)
local _, kept = gcinfo()
check("threshold kept", kept, after + 100000)

-- Library functions that 5.1 renamed.
check("math.mod", math.mod(7, 3), 1)
check("math.mod keeps the sign of the dividend", math.mod(-7, 3), -1)
local words = ""
for word in string.gfind("one two three", "%a+") do words = words .. word .. "," end
check("string.gfind", words, "one,two,three,")

-- Function environments.
x = "global x"
local function probe() return x end
check("setfenv returns the function", setfenv(probe, {x = "sandbox x"}), probe)
check("setfenv", probe(), "sandbox x")
check("other functions keep the globals", x, "global x")
check("getfenv of a function", getfenv(probe).x, "sandbox x")
check("getfenv ()", getfenv(), getfenv(0))
check("getfenv (1)", getfenv(1), getfenv(0))
check("getfenv of a C function", getfenv(print), getfenv(0))
local function ownEnvironment()
  setfenv(1, {result = "own"})
  return result
end
check("setfenv by level", ownEnvironment(), "own")
check("the caller keeps its globals", result, nil)
local sandboxed = loadstring("y = 5 return y")
setfenv(sandboxed, {})
check("a sandboxed chunk", sandboxed(), 5)
check("writes stay in the sandbox", y, nil)

-- Loading chunks from text.
check("loadstring", loadstring("return 1 + 1")(), 2)
check("loadstring of a vararg function", loadstring("return function(...) return arg.n end")()(1, 2, 3), 3)
local compiled, message = loadstring("return +")
check("loadstring of bad text", compiled, nil)
check("its message", type(message), "string")
local moduleValue = dofile(DATA_DIR .. "/lua50_module.lua")
check("dofile returns the chunk's results", moduleValue, "module 3")

return failures, checks
