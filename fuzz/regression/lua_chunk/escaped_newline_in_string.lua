local s = "function(...) \
 arg end" function g(...) return arg.n end