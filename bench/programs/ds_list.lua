local l = {}
for i = 0, 999999 do l[#l + 1] = i end
local function find(t, v) for k = 1, #t do if t[k] == v then return k - 1 end end return -1 end
local s = 0
for i = 0, 999 do s = s + find(l, (i * 7919) % 1000000) end
print(string.format("%.17g", s))
