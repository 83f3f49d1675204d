local function c4(a, b, c, d)
  local t = a + c - b * 0.5 + d
  return t
end
local s = 0
for i = 0, 7999999 do s = s + c4(i, s, 3, i % 5) end
print(string.format("%.17g", s))
