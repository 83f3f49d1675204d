local function c3(a, b, c) return a + c - b * 0.5 end
local s = 0
for i = 0, 7999999 do s = s + c3(i, s, 3) end
print(string.format("%.17g", s))
