-- What scripts cannot reach: the io, os, package and debug libraries, native
-- library loading, and precompiled chunks through any loader. The test sets
-- BINARY_FILE (a file holding a dumped function) first. Returns the failures,
-- one per line (empty when all pass), and the number of checks.
local failures = ""
local checks = 0
local function check(label, ok)
  checks = checks + 1
  if not ok then failures = failures .. label .. "\n" end
end

for _, name in ipairs({"io", "os", "package", "debug", "loadlib", "module"}) do
  check(name .. " is closed", _G[name] == nil)
end

local dumped = string.dump(function() return "ran" end)
-- Each loader refuses it with a Lua error that says why.
local function refused(label, loader)
  local ok, message = pcall(loader)
  check(label .. " refuses a binary chunk", not ok and string.find(tostring(message), "binary chunk", 1, true) ~= nil)
end
refused("load", function() return assert(load(dumped)) end)
refused("load with mode b", function() return assert(load(dumped, "d", "b")) end)
refused("load with mode bt", function() return assert(load(dumped, "d", "bt")) end)
refused("loadstring", function() return assert(loadstring(dumped)) end)
local pieces = {dumped}
refused("load of a reader", function()
  return assert(load(function() local p = pieces[1] pieces[1] = nil return p end))
end)
refused("loadfile", function() return assert(loadfile(BINARY_FILE)) end)
refused("loadfile with mode b", function() return assert(loadfile(BINARY_FILE, "b")) end)
refused("dofile", function() return dofile(BINARY_FILE) end)
refused("require", function() return require(BINARY_FILE) end)

-- Text still loads through each of them.
check("load of text", load("return 'text'")() == "text")
check("load with an environment", load("return v", "env", "t", {v = 7})() == 7)
return failures, checks
