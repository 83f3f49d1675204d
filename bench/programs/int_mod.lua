local n = 50000000
local s = 0
for i = 0, n - 1 do s = s + i % 7 end
print(string.format("%.17g", s))
