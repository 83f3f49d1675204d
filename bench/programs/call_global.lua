counter = 0
local function bump(a) counter = counter + a end
for i = 0, 7999999 do bump(i % 3) end
print(string.format("%.17g", counter))
