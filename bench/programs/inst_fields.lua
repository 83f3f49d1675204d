local n = 100
local ids = {}
for i = 0, n - 1 do
  ids[i] = {px = i * 10, py = i * 3, vx = 1 + i % 5, vy = 2 + i % 3, bounces = 0}
end
for r = 0, 49999 do
  for i = 0, n - 1 do
    local o = ids[i]
    o.px = o.px + o.vx
    o.py = o.py + o.vy
    if o.px > 1000 or o.px < 0 then o.vx = -o.vx; o.bounces = o.bounces + 1 end
    if o.py > 700 or o.py < 0 then o.vy = -o.vy; o.bounces = o.bounces + 1 end
  end
end
local s = 0
for i = 0, n - 1 do local o = ids[i]; s = s + o.px + o.py * 3 + o.bounces * 1000 end
print(string.format("%.17g", s))
