local n = 20000000
local k = 999999 / 1000000
local x = 0.0
for i = 0, n - 1 do x = x * k + 1.5 end
print(string.format("%.17g", x))
