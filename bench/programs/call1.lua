local function c1(a) return a * 2 + 1 end
local s = 0
for i = 0, 7999999 do s = s + c1(i) end
print(string.format("%.17g", s))
