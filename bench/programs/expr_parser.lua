local seed = 11
local function gen(depth)
  seed = (seed * 16807) % 2147483647
  local r = seed % 10
  if depth <= 0 or r < 3 then return tostring(seed % 100) end
  if r < 5 then return "(" .. gen(depth - 1) .. ")" end
  if r < 6 then return "-" .. gen(depth - 1) end
  local a = gen(depth - 1)
  local b = gen(depth - 1)
  if r < 8 then return a .. "+" .. b end
  if r < 9 then return a .. "-" .. b end
  return a .. "*" .. b
end

local pos = 1
local p_expr
local function p_factor(t)
  local c = t:byte(pos)
  if c == 40 then
    pos = pos + 1
    local v = p_expr(t)
    pos = pos + 1
    return v
  end
  if c == 45 then
    pos = pos + 1
    return -p_factor(t)
  end
  local v = 0.0
  while c >= 48 and c <= 57 do
    v = v * 10 + c - 48
    pos = pos + 1
    c = t:byte(pos)
  end
  return v
end
local function p_term(t)
  local v = p_factor(t)
  local c = t:byte(pos)
  while c == 42 do
    pos = pos + 1
    v = v * p_factor(t)
    c = t:byte(pos)
  end
  return v
end
p_expr = function(t)
  local v = p_term(t)
  local c = t:byte(pos)
  while c == 43 or c == 45 do
    pos = pos + 1
    if c == 43 then v = v + p_term(t) else v = v - p_term(t) end
    c = t:byte(pos)
  end
  return v
end

local exprs = {}
local n = 300
for i = 0, n - 1 do exprs[i] = gen(7) .. ";" end
local s = 0.0
for pass = 0, 399 do
  for i = 0, n - 1 do
    pos = 1
    s = s + p_expr(exprs[i])
  end
end
print(string.format("%.17g", s))
