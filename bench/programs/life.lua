local w, h = 200, 200
local a, b = {}, {}
local seed = 13
for i = 0, w - 1 do
  a[i], b[i] = {}, {}
  for j = 0, h - 1 do
    seed = (seed * 16807) % 2147483647
    a[i][j] = (seed % 100) < 30 and 1 or 0
    b[i][j] = 0
  end
end
for gen = 0, 39 do
  for i = 0, w - 1 do
    local cl, cm, cr = a[(i + w - 1) % w], a[i], a[(i + 1) % w]
    local out = b[i]
    for j = 0, h - 1 do
      local yu, yd = (j + h - 1) % h, (j + 1) % h
      local n = cl[yu] + cm[yu] + cr[yu] + cl[j] + cr[j] + cl[yd] + cm[yd] + cr[yd]
      local c = cm[j]
      out[j] = (n == 3 or (c == 1 and n == 2)) and 1 or 0
    end
  end
  a, b = b, a
end
local live = 0
for i = 0, w - 1 do for j = 0, h - 1 do live = live + a[i][j] end end
print(string.format("%.17g", live))
