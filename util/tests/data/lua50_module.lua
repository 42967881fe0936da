-- A file run by dofile in the 5.0 fixture: a vararg function of its own.
local function describe(...) return "module " .. arg.n end
return describe(1, 2, 3)
