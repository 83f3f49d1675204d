local g = {}
for i = 0, 999 do local row = {}; g[i] = row; for j = 0, 999 do row[j] = i + j end end
local s = 0
for i = 0, 999 do for j = 0, 999 do s = s + g[i][j] end end
print(string.format("%.17g", s))
